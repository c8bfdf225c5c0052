#pragma once
// The parameter tree: a tree view whose open editor can be committed before
// the document is saved or the window closes, so that a value still being
// typed is never lost.
#include <QTreeView>

namespace korvel::prefora {

class TParamTree : public QTreeView
{
    Q_OBJECT
public:
    using QTreeView::QTreeView;

    // Hands the open editor's value to the model and closes the editor, as
    // leaving it would. Nothing happens when no editor is open.
    void CommitEditor();
};

} // namespace korvel::prefora
