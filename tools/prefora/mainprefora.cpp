/*
 * Edits one configuration in a two-column tree. Start picks the file, and LoadDcfg reads it into
 * MyDoc and fills m_model from it. A committed cell edit goes through paramChanged straight into
 * MyDoc, so Save just writes the document out. The model's items point at nodes inside MyDoc,
 * which ties the lifetime of the items to that document. Save and closeEvent both commit an open
 * editor first, and `changed` decides whether closing asks for confirmation.
 */
#include "tools/prefora/mainprefora.h"

#include "core/common/dialogs.h"
#include "core/common/filedialog.h"
#include "core/common/pathbytes.h"
#include "core/common/safefile.h"
#include "tools/common/aboutwindow.h"
#include "tools/prefora/paramdelegate.h"
#include "tools/prefora/paramtree.h"
#include "tools/prefora/picker.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace korvel::prefora {

namespace {

// Passes on the result of ShowDialog; closeEvent takes 0 to mean the first button.
int showMessage(QWidget *parent, const QString &instruction, const QString &content,
                DialogIcon icon, const QStringList &buttons, const QString &details = QString())
{
    DialogRequest request;
    request.title = QCoreApplication::applicationName();
    request.instruction = instruction;
    request.content = content;
    request.icon = icon;
    request.buttons = buttons;
    request.parent = parent;
    request.details = details;
    return ShowDialog(request);
}

} // namespace

// MyPath is made to end in a slash because chooseFile appends bare file names to it.
TMainPrefora::TMainPrefora(const PreforaOptions &options, const QString &programFolder)
    : m_options(options)
    , MyPath(programFolder.endsWith(QLatin1Char('/')) ? programFolder : programFolder + QLatin1Char('/'))
{
    setWindowTitle(QStringLiteral("Change dcfg files"));
    resize(454, 430);

    QHBoxLayout *top = tools::MakeCaptionBar(this, QCoreApplication::applicationName());

    m_model = new QStandardItemModel(this);
    MyTree = new TParamTree(this);
    MyTree->setModel(m_model);
    MyTree->setHeaderHidden(true);
    MyTree->setItemDelegateForColumn(1, new ParamDelegate(MyTree));
    // With all triggers set, an editor opens as soon as a value cell becomes current. One may
    // therefore still be open when a button is clicked, which is why Save and closeEvent call
    // commitOpenEditor.
    MyTree->setEditTriggers(QAbstractItemView::AllEditTriggers);
    connect(m_model, &QStandardItemModel::itemChanged, this, &TMainPrefora::paramChanged);

    auto *bSave = new QPushButton(QStringLiteral("&Save && Exit"), this);
    auto *bCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    connect(bSave, &QPushButton::clicked, this, &TMainPrefora::Save);
    connect(bCancel, &QPushButton::clicked, this, &QWidget::close);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(bSave);
    bottom->addWidget(bCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(MyTree, 1);
    layout->addLayout(bottom);
}

TMainPrefora::~TMainPrefora()
{
    // An editor still open commits as the tree goes; this part of the window
    // is gone by then.
    m_model->disconnect(this);
}

// Tries the file from the dialog or the command line first, then the .dcfg files in MyPath: a
// single one is taken without asking, several go to the picker. Cancelling the open dialog lets
// the search go on, while cancelling the picker returns an empty name and makes Start return
// false.
QString TMainPrefora::chooseFile()
{
    QString file = m_options.file;
    if (m_options.askForFile) {
        TOpenFileRequest request;
        request.folder = MyPath;
        request.filters = {QStringLiteral("difference configurations (*.dcfg)")};
        request.defaultSuffix = QStringLiteral("dcfg");
        request.parent = dialogParent();
        const QString chosen = ShowOpenFileDialog(request);
        if (!chosen.isEmpty())
            file = chosen;
    }
    if (IsPlainFile(file))
        return file;

    const QStringList names = FileNamesEndingIn(MyPath, QStringLiteral(".dcfg"));
    if (names.isEmpty()) {
        showMessage(dialogParent(), QStringLiteral("No dcfg found!"),
                    QStringLiteral("Cound't find a dcfg file in the current directory."),
                    DialogIcon::Error, {QStringLiteral("Terminate program")});
        return {};
    }
    if (names.size() == 1)
        return MyPath + names.first();
    TMyPicker picker(names, dialogParent());
    if (picker.exec() != QDialog::Accepted || picker.Selected.isEmpty())
        return {};
    return MyPath + picker.Selected;
}

bool TMainPrefora::Start()
{
    Mydcfg = chooseFile();
    if (Mydcfg.isEmpty())
        return false;
    RemoveSaveLeftovers(Mydcfg);
    return LoadDcfg();
}

bool TMainPrefora::LoadDcfg()
{
    // The old items go first, because their ElementRole pointers refer to nodes that loading into
    // MyDoc may free.
    m_model->clear();
    QString error;
    if (!LoadDcfgFile(Mydcfg, MyDoc, m_encoding, error)) {
        showMessage(dialogParent(), QStringLiteral("Could not load dcfg"),
                    QStringLiteral("Could't load the dcfg file \"%1\".").arg(Mydcfg),
                    DialogIcon::Error, {QStringLiteral("Terminate program")}, error);
        return false;
    }
    // While this is set, paramChanged ignores the model's signals, so filling the tree can neither
    // write to MyDoc nor mark it as changed.
    m_filling = true;
    // clear() has removed the columns too, so they are set up again.
    m_model->setColumnCount(2);
    addItems(BuildParamTree(MyDoc, m_options.specialView), m_model->invisibleRootItem());
    m_filling = false;
    MyTree->expandAll();
    MyTree->resizeColumnToContents(0);
    setWindowTitle(windowTitle() + QLatin1String(" - ") + QFileInfo(Mydcfg).fileName());
    changed = false;
    return true;
}

// The caption item in column 0 carries the child rows; the value item in column 1 carries the data
// that the delegate and paramChanged read.
void TMainPrefora::addItems(const std::vector<ParamItem> &items, QStandardItem *parent)
{
    for (const ParamItem &item : items) {
        auto *name = new QStandardItem(item.caption);
        name->setEditable(false);
        auto *value = new QStandardItem(item.shownValue);
        value->setEditable(item.kind != ParamKind::Group);
        value->setData(int(item.kind), KindRole);
        value->setData(item.choices, ChoicesRole);
        // The node's address is stored as an integer. pugixml does not move nodes, so the address
        // holds until the node is removed or the document is loaded anew.
        value->setData(QVariant::fromValue(quintptr(item.element.internal_object())), ElementRole);
        parent->appendRow({name, value});
        addItems(item.children, name);
    }
}

void TMainPrefora::paramChanged(QStandardItem *item)
{
    if (m_filling || item->column() != 1)
        return;
    const auto element =
        xml::Node(reinterpret_cast<pugi::xml_node_struct *>(item->data(ElementRole).value<quintptr>()));
    // The signal has no return value, so a refusal is reported through m_editRefused, which
    // commitOpenEditor reads. A refused edit leaves both the element and `changed` as they were.
    switch (ApplyEdit(element, item->text())) {
    case EditResult::Changed:
        changed = true;
        break;
    case EditResult::Unchanged:
        break;
    case EditResult::TooLong:
        m_editRefused = true;
        showMessage(this, QStringLiteral("Value too long"),
                    QStringLiteral("A machine-bound value holds at most %1 bytes; the value was not taken.")
                        .arg(kMaxMachineBoundBytes),
                    DialogIcon::Warning, {QStringLiteral("OK")});
        break;
    case EditResult::NoKey:
        m_editRefused = true;
        showMessage(this, QStringLiteral("Value not taken"),
                    QStringLiteral("This computer has no machine key, so the value cannot be enciphered."),
                    DialogIcon::Warning, {QStringLiteral("OK")});
        break;
    }
}

QWidget *TMainPrefora::dialogParent()
{
    return isVisible() ? this : nullptr;
}

// The commit runs synchronously: the delegate writes to the model, the model emits itemChanged,
// and paramChanged may set the flag, all before CommitEditor returns. The flag must be cleared
// beforehand, or an older refusal would count again. An editor whose value was not altered writes
// nothing and so counts as accepted.
bool TMainPrefora::commitOpenEditor()
{
    m_editRefused = false;
    MyTree->CommitEditor();
    return !m_editRefused;
}

bool TMainPrefora::Save()
{
    if (!commitOpenEditor())
        return false;
    QString error;
    if (!SaveDcfgFile(MyDoc, Mydcfg, m_encoding, error)) {
        showMessage(this, QStringLiteral("Save Error"), QStringLiteral("The file could not be saved."),
                    DialogIcon::Warning, {QStringLiteral("OK")}, error);
        return false;
    }
    // This has to precede close(), because closeEvent would otherwise ask about discarding edits
    // that were just written. When saving fails, `changed` keeps its value and the window stays
    // open.
    changed = false;
    close();
    return true;
}

void TMainPrefora::closeEvent(QCloseEvent *event)
{
    // A refused value was just reported; the window stays for another try.
    if (!commitOpenEditor()) {
        event->ignore();
        return;
    }
    // Tested after the commit, so that a value typed a moment ago counts as unsaved. Any result
    // other than 0 keeps the window open.
    if (changed
        && showMessage(this, QStringLiteral("Discard changes?"),
                       QStringLiteral("There are unsaved changes. Do you still want to close the "
                                      "program discarding the changes?"),
                       DialogIcon::Question,
                       {QStringLiteral("Close the program"), QStringLiteral("Go back to the program")})
               != 0) {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace korvel::prefora
