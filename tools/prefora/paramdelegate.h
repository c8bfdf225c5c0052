#pragma once
// Editors of the parameter tree: a choice of true/false for switches, a spin
// box of 0 to 99999 for numbers, the element's choices for lists and a line
// edit for texts.
//
// An editor changes the value only when the user picked or typed another
// one: a value outside the choices or the range is shown as it stands, and
// leaving the editor without a change writes nothing back.
#include <QStyledItemDelegate>

namespace korvel::prefora {

// Item data roles of the value column.
enum ParamRole { KindRole = Qt::UserRole + 1, ChoicesRole, ElementRole };

// The range that the number editor gives a value the user sets.
inline constexpr int kMinNumber = 0;
inline constexpr int kMaxNumber = 99999;

class ParamDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
};

} // namespace korvel::prefora
