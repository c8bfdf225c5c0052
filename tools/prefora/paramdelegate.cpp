#include "tools/prefora/paramdelegate.h"

#include "tools/prefora/dcfgtree.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

namespace korvel::prefora {

QWidget *ParamDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    switch (ParamKind(index.data(KindRole).toInt())) {
    case ParamKind::Bool: {
        auto *box = new QComboBox(parent);
        box->addItems({QStringLiteral("true"), QStringLiteral("false")});
        return box;
    }
    case ParamKind::List: {
        auto *box = new QComboBox(parent);
        box->addItems(index.data(ChoicesRole).toStringList());
        return box;
    }
    case ParamKind::Num: {
        auto *spin = new QSpinBox(parent);
        spin->setRange(0, 99999);
        return spin;
    }
    case ParamKind::String:
        return new QLineEdit(parent);
    case ParamKind::Group:
        break;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void ParamDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QString value = index.data(Qt::EditRole).toString();
    if (auto *box = qobject_cast<QComboBox *>(editor))
        box->setCurrentText(value);
    else if (auto *spin = qobject_cast<QSpinBox *>(editor))
        spin->setValue(value.toInt());
    else if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(value);
}

void ParamDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                 const QModelIndex &index) const
{
    QString value;
    if (auto *box = qobject_cast<QComboBox *>(editor))
        value = box->currentText();
    else if (auto *spin = qobject_cast<QSpinBox *>(editor))
        value = QString::number(spin->value());
    else if (auto *line = qobject_cast<QLineEdit *>(editor))
        value = line->text().isEmpty() ? QString(kEmptyText) : line->text();
    model->setData(index, value, Qt::EditRole);
}

} // namespace korvel::prefora
