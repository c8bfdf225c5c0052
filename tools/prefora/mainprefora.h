#pragma once
// The editor's main window: the parameter tree of one difference
// configuration, Save & Exit and Cancel.
#include "core/common/xml.h"
#include "tools/prefora/dcfgoptions.h"
#include "tools/prefora/dcfgtree.h"

#include <QWidget>

class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace korvel::prefora {

class TMainPrefora : public QWidget
{
    Q_OBJECT
public:
    TMainPrefora(const PreforaOptions &options, const QString &programFolder);

    // Picks and loads the file; false when the program is to end.
    bool Start();
    bool LoadDcfg();
    // Saves and closes; false (window stays) when the file cannot be written.
    bool Save();

    QString FileName() const { return Mydcfg; }
    bool Changed() const { return changed; }
    QStandardItemModel *model() const { return m_model; }
    xml::Document &document() { return MyDoc; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QString chooseFile();
    void addItems(const std::vector<ParamItem> &items, QStandardItem *parent);
    void paramChanged(QStandardItem *item);

    PreforaOptions m_options;
    QString MyPath;
    QString Mydcfg;
    xml::Document MyDoc;
    bool changed = false;
    bool m_filling = false;
    QStandardItemModel *m_model = nullptr;
    QTreeView *MyTree = nullptr;
};

} // namespace korvel::prefora
