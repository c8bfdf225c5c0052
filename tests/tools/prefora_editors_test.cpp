// The difference-configuration editor as its user works it: values changed
// through the tree's own editors, every way of saving and closing with an
// editor still open, files in each declared encoding read back by the
// program's configuration reader, and the dialogs of the start.
#include "core/common/ansicodec.h"
#include "core/common/machinebound.h"
#include "core/config/confload.h"
#include "support/testsupport.h"
#include "tools/prefora/dcfgoptions.h"
#include "tools/prefora/mainprefora.h"
#include "tools/prefora/paramdelegate.h"
#include "tools/prefora/paramtree.h"
#include "tools/prefora/picker.h"
#include "preforawindow.h"
#include "toolstest.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// Xlib's macros come last.
#include "tools/paneldesktop.h"

using namespace korvel;
using namespace korvel::prefora;

namespace {

// A file that cannot be opened reads as empty, so a missing file shows up as a failed content
// check in the caller.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Adds nothing to the window fixture; it names the suite and is the base of the two parameterised
// fixtures below, which also use open(), openEditor() and dialogs().
class PreforaEditing : public test::PreforaWindowFixture
{
};

// One parameter of every kind, several of them outside their editor's
// choices or range.
QByteArray everyKind()
{
    // Check and cipher text have to come from the same call, since the element carries them as a
    // pair.
    const MachineBoundValue secret = *WriteMachineBoundValue("old");
    // "Large" differs from the choice "large" in case alone, "free" has no choices at all, and -5
    // and 123456 lie on either side of the number editor's range.
    return QStringLiteral(
               "<configuration><values>"
               "<flag vtype='bool'>T</flag>"
               "<size vtype='list' vprops='small|medium|large'>Large</size>"
               "<free vtype='list'>anything</free>"
               "<mode vtype='list' vprops='one|two'>two</mode>"
               "<low vtype='num'>-5</low>"
               "<high vtype='num'>123456</high>"
               "<mid vtype='num'>250</mid>"
               "<name vtype='string'>Tsch\u00fc\u00df</name>"
               "<blank vtype='string'></blank>"
               "<secret vtype='string' crypttype='computer' cryptcheck='%1'>%2</secret>"
               "</values></configuration>")
        .arg(secret.check)
        .arg(secret.cipherText)
        .toUtf8();
}

// Tries the editor kinds in turn. A null pointer or another kind of widget ends in the last
// string, which matches no expected value, so the comparison fails instead of crashing.
QString shownBy(const QWidget *editor)
{
    if (auto *box = qobject_cast<const QComboBox *>(editor))
        return box->currentText();
    if (auto *spin = qobject_cast<const QSpinBox *>(editor))
        return spin->text();
    if (auto *line = qobject_cast<const QLineEdit *>(editor))
        return line->text();
    return QStringLiteral("(no editor)");
}

// Guards against an editor that writes back what it displays: -5 pulled into the range, "Large"
// turned into a listed choice, or a placeholder such as "-- empty --" stored as the value.
TEST_F(PreforaEditing, OpeningAndLeavingEveryEditorChangesNothing)
{
    open(everyKind());
    const struct
    {
        const char *caption;
        QString shown;
    } cases[] = {
        {"flag", "true"},        {"size", "Large"},          {"free", "anything"},
        {"mode", "two"},         {"low", "-5"},              {"high", "123456"},
        {"mid", "250"},          {"name", "Tsch\u00fc\u00df"}, {"blank", "-- empty --"},
        {"secret", "-- crypted --"},
    };
    for (const auto &c : cases) {
        // Taken from the window and not from the table, because the secret's stored text is made
        // during the run and differs from the placeholder its editor shows.
        const QString before = elementText(c.caption);
        QWidget *editor = openEditor(c.caption);
        ASSERT_NE(editor, nullptr) << c.caption;
        EXPECT_EQ(shownBy(editor), c.shown) << c.caption << ": shown as it stands";
        leave(editor);
        // No widget at the index means that the tree has let go of the editor; the pointer from
        // openEditor() is not used after leave().
        EXPECT_EQ(m_window->tree()->indexWidget(valueIndex(c.caption)), nullptr) << c.caption;
        EXPECT_EQ(elementText(c.caption), before) << c.caption;
    }
    // With nothing changed, close() must go through without asking.
    EXPECT_FALSE(m_window->Changed());
    EXPECT_TRUE(m_window->close());
    EXPECT_FALSE(dialogs().contains("Discard changes?"));
}

TEST_F(PreforaEditing, PickedOrTypedValuesAreTaken)
{
    open(everyKind());
    const struct
    {
        const char *caption;
        std::function<void(QWidget *)> edit;
        // The element's text after the editor is left. Stepping up from -5 gives 0 and not -4;
        // stepping down from 123456 gives 99999 and not 123455.
        QString stored;
    } cases[] = {
        {"flag", [](QWidget *e) { qobject_cast<QComboBox *>(e)->setCurrentText("false"); }, "false"},
        {"size", [](QWidget *e) { qobject_cast<QComboBox *>(e)->setCurrentText("medium"); }, "medium"},
        // A number moved away from a value outside the range lands in it.
        {"low", [](QWidget *e) { qobject_cast<QSpinBox *>(e)->stepUp(); }, "0"},
        {"high", [](QWidget *e) { qobject_cast<QSpinBox *>(e)->stepDown(); }, "99999"},
        {"name", [](QWidget *e) {
             // Selects the old name first, so that the typed keys replace it instead of being
             // added to it.
             QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(e, "Neu");
         }, "Neu"},
    };
    for (const auto &c : cases) {
        QWidget *editor = openEditor(c.caption);
        ASSERT_NE(editor, nullptr) << c.caption;
        c.edit(editor);
        leave(editor);
        EXPECT_EQ(elementText(c.caption), c.stored) << c.caption;
    }
    EXPECT_TRUE(m_window->Changed());
}

// The expected rows are 0 for the stray value "Large", 1 for a separator, and 2 to 4 for the
// declared choices in their order.
TEST_F(PreforaEditing, ListValueOutsideItsChoicesIsShownApartFromThem)
{
    open(everyKind());
    auto *box = qobject_cast<QComboBox *>(openEditor("size"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(box->currentText(), "Large");
    EXPECT_TRUE(box->itemData(0, Qt::FontRole).value<QFont>().italic());
    // Qt marks a combo box separator with this accessible description; there is no public query
    // for it.
    EXPECT_EQ(box->itemData(1, Qt::AccessibleDescriptionRole).toString(), "separator");
    QStringList choices;
    for (int i = 2; i < box->count(); ++i)
        choices << box->itemText(i);
    EXPECT_EQ(choices, QStringList({"small", "medium", "large"}));

    // findText() is case-sensitive by default, so "large" finds row 4. A match that ignored case
    // would stop at row 0, "Large", and the box would not change.
    box->setCurrentIndex(box->findText("large"));
    leave(box);
    EXPECT_EQ(elementText("size"), "large");
}

// Button and Shortcut must save the open editor's value; Close must ask before giving it up.
enum class SavePath { Button, Shortcut, Close };

class PreforaOpenEditor : public PreforaEditing, public ::testing::WithParamInterface<SavePath>
{
};

// A number typed into the editor and not yet left.
TEST_P(PreforaOpenEditor, TypedValueIsSavedOrAskedFor)
{
    open("<configuration><mid vtype='num'>250</mid></configuration>");
    // Shortcuts work only in the active window, and activation arrives through the event loop, so
    // the test waits for it before any key is sent.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QWidget *editor = openEditor("mid");
    ASSERT_NE(editor, nullptr);
    // Replaces the 250. There is no leave() after the typing: at this point 777 stands in the open
    // editor, and each path has to collect it from there.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "777");

    // Button and Shortcut go on to the shared checks after the switch; Close has its own and
    // returns.
    switch (GetParam()) {
    case SavePath::Button: {
        QPushButton *save = nullptr;
        // In the button's text the single ampersand makes Alt+S its shortcut, which the Shortcut
        // case presses, and the doubled one is shown as a plain ampersand.
        for (QPushButton *b : m_window->findChildren<QPushButton *>())
            if (b->text() == "&Save && Exit")
                save = b;
        ASSERT_NE(save, nullptr);
        // click() does not move the keyboard focus, so the editor is not closed by losing it; the
        // save itself must take the value.
        save->click();
        break;
    }
    case SavePath::Shortcut:
        // The way of the window system, where shortcuts are looked up; the
        // button clicks itself a moment later.
        QTest::keyClick(m_window->windowHandle(), Qt::Key_S, Qt::AltModifier);
        // The result is not checked here: after a timeout the window is still visible, and the
        // check after the switch fails.
        test::pumpUntil([&] { return !m_window->isVisible(); }, 2000);
        break;
    case SavePath::Close:
        // Set before close(), because the question is asked and answered inside that call.
        qputenv("KORVEL_DIALOG_ANSWER", "1");   // "Go back to the program"
        EXPECT_FALSE(m_window->close());
        EXPECT_TRUE(dialogs().contains("Discard changes?"));
        EXPECT_EQ(elementText("mid"), "777") << "the value stays in the window";
        EXPECT_TRUE(readAll(m_file).contains(">250<"));
        // The window is still open and the file still holds 250, so the checks for a finished save
        // do not apply.
        return;
    }
    EXPECT_FALSE(m_window->isVisible()) << "saving closes the window";
    EXPECT_TRUE(readAll(m_file).contains("<mid vtype=\"num\">777</mid>")) << readAll(m_file).constData();
    EXPECT_FALSE(dialogs().contains("Discard changes?"));
}

INSTANTIATE_TEST_SUITE_P(EveryPath, PreforaOpenEditor,
                         ::testing::Values(SavePath::Button, SavePath::Shortcut, SavePath::Close),
                         [](const ::testing::TestParamInfo<SavePath> &info) {
                             switch (info.param) {
                             case SavePath::Button: return std::string("Button");
                             case SavePath::Shortcut: return std::string("Shortcut");
                             case SavePath::Close: return std::string("Close");
                             }
                             // Reached only by a value outside the enumeration. Without a default
                             // label the compiler can warn when a new path has no name here.
                             return std::string();
                         });

TEST_F(PreforaEditing, FailedSaveShowsTheErrorAndKeepsTheWindow)
{
    // The folder must exist while the file is opened; it is removed later, between the edit and
    // the save.
    QDir(m_dir.path()).mkdir("gone");
    open("<configuration><mid vtype='num'>250</mid></configuration>", "gone/edit.dcfg");
    QWidget *editor = openEditor("mid");
    ASSERT_NE(editor, nullptr);
    qobject_cast<QSpinBox *>(editor)->setValue(300);
    // A missing folder makes the write fail for root too, whom a read-only folder would not stop.
    ASSERT_TRUE(QDir(m_dir.file("gone")).removeRecursively());

    EXPECT_FALSE(m_window->Save());
    const QByteArray shown = dialogs();
    EXPECT_TRUE(shown.contains("\"instruction\":\"Save Error\"")) << shown.constData();
    EXPECT_TRUE(shown.contains("\"details\":\"")) << "the system's message as details";
    EXPECT_TRUE(m_window->isVisible());
    // The edit must still count as unsaved, or closing after the failed save would lose it without
    // a question.
    EXPECT_TRUE(m_window->Changed());
}

// The loader has to refuse such a file with a message of its own; recursing through that many
// levels could exhaust the stack.
TEST_F(PreforaEditing, DeeplyNestedFileIsRefusedWithTheLoadError)
{
    // The root is level 1 and the nested elements are levels 2 to 20001, which puts the value at
    // level 20002.
    constexpr int kDepth = 20000;
    QByteArray bytes = "<configuration>";
    for (int i = 0; i < kDepth; ++i)
        bytes += "<a>";
    bytes += "<v vtype='num'>1</v>";
    for (int i = 0; i < kDepth; ++i)
        bytes += "</a>";
    bytes += "</configuration>";
    const QString file = m_dir.write("deep.dcfg", bytes);
    TMainPrefora window(ParsePreforaArgs({file}), m_dir.path());
    EXPECT_FALSE(window.Start());
    const QByteArray shown = dialogs();
    EXPECT_TRUE(shown.contains("Could not load dcfg")) << shown.constData();
    EXPECT_TRUE(shown.contains("nested deeper")) << shown.constData();
}

// ---------------------------------------------------------------------------
// Declared encodings

struct EncodingCase
{
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *label;
    const char *declared;
    // Encodes the whole file and also the fragments searched for in the saved bytes, so it must
    // not put a byte order mark in front.
    std::function<QByteArray(const QString &)> encode;
    // Empty where the file carries none, as in the utf16be case, which is declared "UTF-16" like
    // the little-endian one.
    QByteArray byteOrderMark;
    QString storedEdit;       // "Grüße €" as the file can hold it
    QByteArray editWritten;   // how the file holds it, where not simply encoded
};

QByteArray encodeWith(QStringConverter::Encoding encoding, const QString &text)
{
    // Without the WriteBom flag no mark is written. A fragment with a mark in front would not be
    // found in the middle of a file.
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    // encode() gives an object that still refers to the encoder and the text; the conversion to
    // QByteArray on return does the work while both exist.
    return encoder.encode(text);
}

class PreforaEncoding : public PreforaEditing, public ::testing::WithParamInterface<EncodingCase>
{
};

// Checks a save twice: on the raw bytes, which shows that encoding, comment and declarations
// survive, and through LoadXmlFile(), which shows that the result is readable. Only "other" is
// edited; its neighbour "greeting" must come through untouched.
TEST_P(PreforaEncoding, EditKeepsTheEncodingAndTheProgramReadsIt)
{
    const EncodingCase &c = GetParam();
    const QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"%1\"?>\n"
        "<!DOCTYPE configuration>\n"
        "<?korvel-note keep?>\n"
        "<configuration>\n"
        "  <!-- Gr\u00fc\u00dfe -->\n"
        "  <text><greeting vtype=\"string\">Tsch\u00fc\u00df</greeting>"
        "<other vtype=\"string\">x</other></text>\n"
        "</configuration>\n").arg(QString::fromLatin1(c.declared));
    open(c.byteOrderMark + c.encode(text));
    EXPECT_EQ(m_window->model()->itemFromIndex(valueIndex("greeting"))->text(), "Tsch\u00fc\u00df");

    auto *editor = qobject_cast<QLineEdit *>(openEditor("other"));
    ASSERT_NE(editor, nullptr);
    // insert() replaces the selection, so the old "x" goes. The editor stays open and Save() has
    // to take its text.
    editor->selectAll();
    editor->insert(QStringLiteral("Gr\u00fc\u00dfe \u20ac"));
    ASSERT_TRUE(m_window->Save());

    const QByteArray saved = readAll(m_file);
    EXPECT_TRUE(saved.startsWith(c.byteOrderMark));
    // Latin-1 has no euro sign, so that case looks for the reference &#8364; (U+20AC in decimal);
    // toLatin1() would have put a question mark there.
    EXPECT_TRUE(saved.contains(c.editWritten.isEmpty() ? c.encode(c.storedEdit) : c.editWritten)) << c.label;
    for (const QString &kept : {QStringLiteral("Tsch\u00fc\u00df"),
                                QStringLiteral("<!DOCTYPE configuration>"),
                                QStringLiteral("<?korvel-note keep?>"),
                                QStringLiteral("<!-- Gr\u00fc\u00dfe -->"),
                                QStringLiteral("encoding=\"%1\"").arg(QString::fromLatin1(c.declared))})
        EXPECT_TRUE(saved.contains(c.encode(kept))) << c.label << ": " << kept.toStdString();
    // Here the reference must have become the euro sign again, so storedEdit is the same text for
    // each encoding.
    xml::Document config;
    LoadXmlFile(config, m_file);
    const xml::Node texts = xml::Child(xml::Root(config), "text");
    EXPECT_EQ(xml::ReadString(texts, "greeting"), "Tsch\u00fc\u00df") << c.label;
    EXPECT_EQ(xml::ReadString(texts, "other"), c.storedEdit) << c.label;
}

// The Latin-1 bytes are split into two literals because a hex escape takes in every hex digit that
// follows: "\xDFe" would be read as one escape and not as a byte and an "e".
INSTANTIATE_TEST_SUITE_P(
    Declared, PreforaEncoding,
    ::testing::Values(
        EncodingCase{"utf8", "UTF-8", [](const QString &t) { return t.toUtf8(); }, {},
                     "Gr\u00fc\u00dfe \u20ac", {}},
        EncodingCase{"latin1", "ISO-8859-1", [](const QString &t) { return t.toLatin1(); }, {},
                     "Gr\u00fc\u00dfe \u20ac", "Gr\xFC\xDF" "e &#8364;"},
        EncodingCase{"ansi", "windows-1252", [](const QString &t) { return ToAnsi(t); }, {},
                     "Gr\u00fc\u00dfe \u20ac", {}},
        EncodingCase{"utf16le", "UTF-16",
                     [](const QString &t) { return encodeWith(QStringConverter::Utf16LE, t); },
                     "\xFF\xFE", "Gr\u00fc\u00dfe \u20ac", {}},
        EncodingCase{"utf16be", "UTF-16",
                     [](const QString &t) { return encodeWith(QStringConverter::Utf16BE, t); }, {},
                     "Gr\u00fc\u00dfe \u20ac", {}}),
    [](const ::testing::TestParamInfo<EncodingCase> &info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Dialogs of the start, before the main window is shown

class PreforaStartDialogs : public ::testing::Test
{
protected:
    // The centre of the first modal dialog that `start` shows, which is
    // then cancelled; a null point when none appeared.
    static QPoint centreOfDialog(const std::function<void()> &start)
    {
        QPoint centre;
        // start() does not return while a modal dialog is open, but the dialog's own event loop
        // still runs timers. The timer must therefore be running before start() is called.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Read before reject(), which hides the dialog and lets start() return.
            centre = dialog->geometry().center();
            dialog->reject();
        });
        poll.start(20);
        start();
        return centre;
    }

    test::ScratchDir m_dir;
};

TEST_F(PreforaStartDialogs, OpenAtTheCentreOfTheScreen)
{
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    const struct
    {
        const char *label;
        QStringList files;
        QStringList args;
    } cases[] = {
        {"no file found", {}, {}},
        {"picker", {"a.dcfg", "b.dcfg"}, {}},
        {"file dialog", {"a.dcfg"}, {"-s"}},
    };
    for (const auto &c : cases) {
        // A new folder for each case, so that files from the one before cannot change which dialog
        // comes up.
        test::ScratchDir dir;
        for (const QString &name : c.files)
            dir.write(name, "<configuration/>");
        TMainPrefora window(ParsePreforaArgs(c.args), dir.path());
        const QPoint centre = centreOfDialog([&] { window.Start(); });
        ASSERT_FALSE(centre.isNull()) << c.label;
        // The distance is the sum of both offsets: 40 across and 20 down still passes, 40 and 21
        // does not.
        EXPECT_LE((centre - screenCentre).manhattanLength(), 60)
            << c.label << " at " << centre.x() << "," << centre.y();
    }
}

// The picker on an X server with a window manager: a tool window that asks
// for neither a minimise nor a maximise button, and that openbox, which
// keeps minimising for every tool window, does not offer to maximise. Runs in
// a child of this test program that draws on that server.
TEST(PreforaPickerOnX11Child, ToolWindowWithoutMinimiseOrMaximise)
{
    // An ordinary run skips this test; the variable is set by ChildRunUnderAWindowManager for its
    // child.
    if (qgetenv("KORVEL_PICKER_X11_CHILD") != "1")
        GTEST_SKIP() << "runs only in the child started by PreforaPickerOnX11";
    // Opens the server named in DISPLAY, on a connection apart from Qt's own.
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    TMyPicker picker({"a.dcfg", "b.dcfg"});
    picker.show();
    const Window window = picker.winId();
    // The window manager sets this list when it takes the window over. Read earlier it would be
    // empty, and the checks for absent actions would pass without proving anything.
    ASSERT_TRUE(test::pumpUntil([&] { return !test::allowedActions(display, window).isEmpty(); }, 10000));
    const QStringList actions = test::allowedActions(display, window);
    for (const char *offered : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
        EXPECT_FALSE(actions.contains(offered)) << offered << " in " << actions.join(' ').toStdString();
    // A picker without any hint fails as well: motifFunctions() then returns 0x3E, which contains
    // both bits, 8 and 16.
    EXPECT_FALSE(test::motifFunctions(display, window) & (test::kMotifMinimize | test::kMotifMaximize));
    const std::vector<unsigned long> type =
        test::windowProperty(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    ASSERT_FALSE(type.empty());
    EXPECT_EQ(type.front(), XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False));

    // Minimised as a task list would do it: the picker, the program's only
    // window, is back at once.
    struct MinimiseSeen : QObject
    {
        // Stays true once set. The picker comes back at once, so polling its state could miss the
        // short time it is minimised.
        bool seen = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::WindowStateChange)
                seen = seen || static_cast<QWidget *>(parent())->isMinimized();
            // Lets the event go on to the picker, which still has to react to it.
            return false;
        }
    } watch;
    // The filter finds the picker through parent(). Being declared after the picker, it is
    // destroyed first and leaves the parent's child list, so the picker never tries to delete an
    // object on the stack.
    watch.setParent(&picker);
    picker.installEventFilter(&watch);
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    // The property's type is the WM_STATE atom itself. -1 stands for a missing property and equals
    // none of the X states.
    auto state = [&] {
        const std::vector<unsigned long> values = test::windowProperty(display, window, "WM_STATE", wmState);
        return values.empty() ? -1L : long(values.front());
    };
    XIconifyWindow(display, window, DefaultScreen(display));
    // Xlib buffers the request, and the wait that follows does not touch this connection, so
    // without the flush it might not be sent.
    XFlush(display);
    // This wait comes first because the next condition already holds before the window manager has
    // acted.
    EXPECT_TRUE(test::pumpUntil([&] { return watch.seen; }, 10000)) << "the window manager minimised it";
    EXPECT_TRUE(test::pumpUntil([&] { return state() == NormalState && !picker.isMinimized(); }, 10000))
        << "WM_STATE " << state();
    picker.removeEventFilter(&watch);
    picker.reject();
    XCloseDisplay(display);
}

TEST(PreforaPickerOnX11, ChildRunUnderAWindowManager)
{
    if (qgetenv("KORVEL_PICKER_X11_CHILD") == "1")
        GTEST_SKIP() << "the child itself";
    // Declared before the window manager and so destroyed after it.
    const test::PrivateXServer server;
    ASSERT_TRUE(server.ok());
    const test::WindowManager windowManager(server);
    // A missing openbox skips the test, while a server that does not start fails it.
    if (!windowManager.ok())
        GTEST_SKIP() << "openbox did not take the screen (scripts/install-deps installs it)";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(server.display()));
    // The child needs real X11 windows, whatever platform this run uses.
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("KORVEL_PICKER_X11_CHILD", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=PreforaPickerOnX11Child.*"});
    // Longer than the child's three waits of 10 seconds together, so a failing child can still
    // report its own error.
    const bool ended = child.waitForFinished(60000);
    if (!ended) {
        // Stopped before the assertion below, which leaves the test at once on a timeout.
        child.kill();
        child.waitForFinished(5000);
    }
    ASSERT_TRUE(ended);
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code is not enough: a child that skipped its test also ends with 0, but reports 0
    // tests passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
