#include "tools/prefora/picker.h"

#include "core/common/windowhelpers.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QTimer>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvel::prefora {

TMyPicker::TMyPicker(const QStringList &names, QWidget *parent)
    // A window that names none of its buttons gets them all from the window
    // manager: Close (the same as Cancel) is the one it names.
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Please choose a dcfg file"));
    // Also a window manager that offers buttons of its own choice offers
    // none to maximise a window of fixed size.
    setFixedSize(363, 296);
    TheList = new QListWidget(this);
    TheList->addItems(names);
    TheList->setCurrentRow(-1);
    auto *buttons = new QDialogButtonBox(this);
    bOK = buttons->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    bOK->setDefault(true);
    bOK->setEnabled(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(TheList);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(TheList, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> chosen = TheList->selectedItems();
        Selected = chosen.isEmpty() ? QString() : chosen.first()->text();
        bOK->setEnabled(!chosen.isEmpty());
    });
    connect(TheList, &QListWidget::itemDoubleClicked, this, [this] {
        if (!Selected.isEmpty())
            accept();
    });
}

// The picker is the program's only window while it is open, and a kiosk has
// nothing to bring a minimised window back with. A window manager that
// minimises it anyway (openbox offers it for every tool window, whatever
// the window asks for) sees it come back at once.
void TMyPicker::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized))
        return;
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            return;
        BringBackToFront(this);
    });
}

} // namespace korvel::prefora
