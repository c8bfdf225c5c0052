#pragma once
// The editor's main window over one file, worked through the tree's own
// editors as its user works it.
#include "tools/prefora/dcfgoptions.h"
#include "tools/prefora/mainprefora.h"
#include "tools/prefora/paramdelegate.h"
#include "tools/prefora/paramtree.h"
#include "preforafixture.h"
#include "toolstest.h"

#include <QPointer>
#include <QStandardItemModel>
#include <QTest>

#include <memory>

namespace korvel::test {

// The main window over one file, worked through the tree's own editors.
class PreforaWindowFixture : public PreforaFixture
{
protected:
    // Loads `bytes` as a file of the scratch folder and shows the window.
    void open(const QByteArray &bytes, const QString &name = QStringLiteral("edit.dcfg"))
    {
        openFile(m_dir.write(name, bytes));
    }
    void openFile(const QString &file)
    {
        m_file = file;
        m_window = std::make_unique<prefora::TMainPrefora>(prefora::ParsePreforaArgs({m_file}), m_dir.path());
        ASSERT_TRUE(m_window->Start());
        m_window->show();
    }

    QModelIndex valueIndex(const QString &caption) const
    {
        QStandardItemModel *model = m_window->model();
        const QModelIndexList hits = model->match(model->index(0, 0), Qt::DisplayRole, caption, 1,
                                                  Qt::MatchExactly | Qt::MatchRecursive);
        return hits.isEmpty() ? QModelIndex() : hits.first().siblingAtColumn(1);
    }
    // Opens the tree's editor on the parameter, as a click on it does.
    QWidget *openEditor(const QString &caption)
    {
        const QModelIndex index = valueIndex(caption);
        if (!index.isValid())
            return nullptr;
        prefora::TParamTree *tree = m_window->tree();
        tree->setCurrentIndex(index);   // every edit trigger is on: this opens it
        if (!tree->indexWidget(index))
            tree->edit(index);
        return tree->indexWidget(index);
    }
    // Leaves the editor with Enter; the view takes the value a moment later.
    void leave(QWidget *editor)
    {
        const QPointer<QWidget> open(editor);
        QTest::keyClick(editor, Qt::Key_Return);
        pumpUntil([&] { return !open || !open->isVisible(); }, 2000);
    }
    // The element's text in the document the window edits.
    QString elementText(const QString &caption) const
    {
        const auto element = xml::Node(reinterpret_cast<pugi::xml_node_struct *>(
            valueIndex(caption).data(prefora::ElementRole).value<quintptr>()));
        return xml::Text(element);
    }

    QString m_file;
    std::unique_ptr<prefora::TMainPrefora> m_window;
};

} // namespace korvel::test
