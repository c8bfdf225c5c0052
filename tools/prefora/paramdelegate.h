#pragma once
// Editors of the parameter tree: a choice of true/false for switches, a spin
// box of 0 to 99999 for numbers, the element's choices for lists and a line
// edit for texts.
#include <QStyledItemDelegate>

namespace korvel::prefora {

// Item data roles of the value column.
enum ParamRole { KindRole = Qt::UserRole + 1, ChoicesRole, ElementRole };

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
