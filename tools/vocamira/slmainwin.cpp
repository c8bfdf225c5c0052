/*
 * Builds the voice window, fills its list from a voice source and copies the chosen name to the
 * clipboard. The constructor leaves the list and the copy button disabled and queues
 * FillVoiceList, so the source first runs from the event loop. From then on the list's enabled
 * state tells real names from the error row: the row handler and btnCopyClick both check it before
 * a copy can happen.
 */
#include "tools/vocamira/slmainwin.h"

#include "core/common/windowhelpers.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace korvel::vocamira {

TSLMainWin::TSLMainWin(VoiceSource source, ClipboardCheck copyOutlivesProgram)
    : m_source(std::move(source))
    , m_copyOutlivesProgram(std::move(copyOutlivesProgram))
{
    setWindowTitle(QStringLiteral("Talvos Voice List"));
    // A fixed size: the window manager offers to minimise it, not to
    // maximise it.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(395, 321);
    CentreOnScreen(this);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    lbVoices = new QListWidget(this);
    lbVoices->setGeometry(8, 8, 379, 265);
    lbVoices->setEnabled(false);
    editVoice = new QLineEdit(this);
    editVoice->setGeometry(8, 279, 121, 21);
    editVoice->hide();
    lblKeepOpen = new QLabel(QStringLiteral("Keep this window open until you have pasted the name."), this);
    lblKeepOpen->setGeometry(8, 279, 232, 34);
    lblKeepOpen->setWordWrap(true);
    lblKeepOpen->hide();
    btnCopy = new QPushButton(QStringLiteral("Copy to Clipboard"), this);
    btnCopy->setGeometry(248, 279, 139, 34);
    btnCopy->setEnabled(false);
    btnCopy->setDefault(true);
    connect(btnCopy, &QPushButton::clicked, this, &TSLMainWin::btnCopyClick);
    // A valid row is not enough: the error text is a row too, but it sits in a disabled list.
    connect(lbVoices, &QListWidget::currentRowChanged, this,
            [this](int row) { btnCopy->setEnabled(row >= 0 && lbVoices->isEnabled()); });
    // Qt gives the main Return key and the keypad Enter separate codes. A default button answers
    // them only inside a QDialog, and this is a plain QWidget. click() does nothing while the
    // button is disabled.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, btnCopy, &QPushButton::click);
    }

    // No system menu to extend here: About sits in the window's context menu.
    auto *about = new QAction(QStringLiteral("About..."), this);
    // Deferred so that the dialog's own event loop starts after the menu action's handler has
    // returned.
    connect(about, &QAction::triggered, this, [this] {
        QTimer::singleShot(0, this, &TSLMainWin::ShowAboutBox);
    });
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // Filled once the window is up.
    QTimer::singleShot(0, this, &TSLMainWin::FillVoiceList);
}

void TSLMainWin::FillVoiceList()
{
    lbVoices->clear();
    std::optional<QStringList> names = m_source ? m_source() : std::nullopt;
    if (!names) {
        lbVoices->addItem(QStringLiteral("ERROR: Unable to enumerate voices"));
        lbVoices->setCurrentRow(-1);
        lbVoices->setEnabled(false);
        btnCopy->setEnabled(false);
        return;
    }
    // Ignoring case puts "alan" before "Bella". Names that differ only in case come in no fixed
    // order.
    std::sort(names->begin(), names->end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    lbVoices->addItems(*names);
    // Set before a row is chosen, because the row handler reads it. With three names, row 0 is
    // selected and the button comes on; with none, the row stays -1 and both stay off.
    lbVoices->setEnabled(lbVoices->count() > 0);
    if (lbVoices->count() > 0)
        lbVoices->setCurrentRow(0);
    btnCopy->setEnabled(lbVoices->currentRow() >= 0);
}

void TSLMainWin::btnCopyClick()
{
    const QListWidgetItem *item = lbVoices->currentItem();
    if (!item || !lbVoices->isEnabled())
        return;
    // The clipboard receives the hidden line edit's selection, so selectAll must come before
    // selectedText.
    editVoice->setText(item->text());
    editVoice->selectAll();
    QGuiApplication::clipboard()->setText(editVoice->selectedText());
    // Asked at each copy: a clipboard manager may start or end meanwhile.
    lblKeepOpen->setVisible(!(m_copyOutlivesProgram && m_copyOutlivesProgram()));
}

void TSLMainWin::ShowAboutBox()
{
    // Lives on the stack: exec() blocks until it closes, and its child widgets go with it.
    QDialog info(this);
    info.setWindowTitle(QStringLiteral("About"));
    info.resize(207, 116);
    auto *title = new QLabel(QStringLiteral("<b>Talvos Voice Lister</b>"), &info);
    title->setAlignment(Qt::AlignCenter);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &info);
    connect(buttons, &QDialogButtonBox::accepted, &info, &QDialog::accept);
    auto *layout = new QVBoxLayout(&info);
    layout->addWidget(title, 1);
    layout->addWidget(buttons);
    info.exec();
}

} // namespace korvel::vocamira
