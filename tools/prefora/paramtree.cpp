/*
 * Writes the current cell's open editor back to the model, then closes it; without an editor
 * nothing happens.
 */
#include "tools/prefora/paramtree.h"

namespace korvel::prefora {

void TParamTree::CommitEditor()
{
    QWidget *editor = indexWidget(currentIndex());
    if (!editor)
        return;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

} // namespace korvel::prefora
