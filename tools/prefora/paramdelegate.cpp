#include "tools/prefora/paramdelegate.h"

#include "tools/prefora/dcfgtree.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

namespace korvel::prefora {

namespace {

// The value the editor was opened with, as the editor gives it back.
constexpr char kShownProperty[] = "korvelShownValue";

QString editorValue(const QWidget *editor)
{
    if (auto *box = qobject_cast<const QComboBox *>(editor))
        return box->currentText();
    if (auto *spin = qobject_cast<const QSpinBox *>(editor))
        return QString::number(spin->value());
    if (auto *line = qobject_cast<const QLineEdit *>(editor))
        return line->text().isEmpty() ? QString(kEmptyText) : line->text();
    return {};
}

// Selects `value`. A value that is none of the choices is still shown as it
// stands, but apart from them: first, in italics, above a separator.
void showChoice(QComboBox *box, const QString &value)
{
    const int row = box->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row >= 0) {
        box->setCurrentIndex(row);
        return;
    }
    box->insertItem(0, value);
    box->insertSeparator(1);
    QFont italic = box->font();
    italic.setItalic(true);
    box->setItemData(0, italic, Qt::FontRole);
    box->setItemData(0, QStringLiteral("Not one of the choices"), Qt::ToolTipRole);
    box->setCurrentIndex(0);
}

// A number outside the range is shown as it stands; the range widens to
// hold it while the editor is open.
void showNumber(QSpinBox *spin, const QString &value)
{
    const int number = value.toInt();
    spin->setRange(qMin(kMinNumber, number), qMax(kMaxNumber, number));
    spin->setValue(number);
}

} // namespace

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
        spin->setRange(kMinNumber, kMaxNumber);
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
        showChoice(box, value);
    else if (auto *spin = qobject_cast<QSpinBox *>(editor))
        showNumber(spin, value);
    else if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(value);
    editor->setProperty(kShownProperty, editorValue(editor));
}

void ParamDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                 const QModelIndex &index) const
{
    QString value = editorValue(editor);
    if (value == editor->property(kShownProperty).toString())
        return;
    // A number the user moved away from a value outside the range lands in it.
    if (auto *spin = qobject_cast<QSpinBox *>(editor))
        value = QString::number(qBound(kMinNumber, spin->value(), kMaxNumber));
    model->setData(index, value, Qt::EditRole);
}

} // namespace korvel::prefora
