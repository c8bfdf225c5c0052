#pragma once
// The editor's main window: the parameter tree of one difference
// configuration, Save & Exit and Cancel.
#include "core/common/xml.h"
#include "tools/prefora/dcfgfile.h"
#include "tools/prefora/dcfgoptions.h"
#include "tools/prefora/dcfgtree.h"

#include <QWidget>

class QStandardItem;
class QStandardItemModel;

namespace korvel::prefora {

class TParamTree;

class TMainPrefora : public QWidget
{
    Q_OBJECT
public:
    TMainPrefora(const PreforaOptions &options, const QString &programFolder);
    ~TMainPrefora() override;

    // Picks and loads the file; false when the program is to end.
    bool Start();
    bool LoadDcfg();
    // Saves and closes; false (window stays) when the file cannot be written.
    bool Save();

    QString FileName() const { return Mydcfg; }
    bool Changed() const { return changed; }
    QStandardItemModel *model() const { return m_model; }
    xml::Document &document() { return MyDoc; }
    TParamTree *tree() const { return MyTree; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QString chooseFile();
    // Dialogs of the start, before this window is shown, centre on the screen.
    QWidget *dialogParent();
    // Takes the value of an open editor; false when it was refused.
    bool commitOpenEditor();
    void addItems(const std::vector<ParamItem> &items, QStandardItem *parent);
    void paramChanged(QStandardItem *item);

    PreforaOptions m_options;
    QString MyPath;
    QString Mydcfg;
    xml::Document MyDoc;
    DcfgEncoding m_encoding;
    bool changed = false;
    bool m_filling = false;
    bool m_editRefused = false;
    QStandardItemModel *m_model = nullptr;
    TParamTree *MyTree = nullptr;
};

} // namespace korvel::prefora
