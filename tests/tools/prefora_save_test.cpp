// Saving in the editor must never cost its user the configuration: a full
// disk keeps the old file and says so, values nobody touched in an 8-bit
// file read the same afterwards, and an administrator's save leaves the file
// its user's.
#include "core/common/ansicodec.h"
#include "core/common/pathbytes.h"
#include "core/config/confload.h"
#include "support/otheruser.h"
#include "support/smallfs.h"
#include "preforawindow.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace korvel;

namespace {

// Each test puts a file on disk, opens it in the real editor window with open or openFile, changes
// one parameter through type and calls Save. It then judges the result from the disk: bytes,
// values as the program's reader sees them, or owner, mode and attributes. m_file and m_window
// carry the state between these steps, so ownership, mode and free space have to be set up before
// the window is used for the save. Tests that need a small file system, root or access lists skip
// themselves where the machine has none.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The flush belongs to the result: QFile buffers writes, so a disk that runs full may show up only
// when the buffer goes out.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

class PreforaSave : public test::PreforaWindowFixture
{
protected:
    // Types `value` into the parameter's editor and leaves it.
    void type(const QString &caption, const QString &value)
    {
        // The cast gives null both for an unknown caption and for a parameter whose editor is no
        // line edit, such as a choice list. The assertion then leaves only this function, and the
        // calling test goes on.
        auto *editor = qobject_cast<QLineEdit *>(openEditor(caption));
        ASSERT_NE(editor, nullptr) << caption.toStdString();
        // With everything selected, insert replaces the old text instead of adding to it.
        editor->selectAll();
        editor->insert(value);
        // The value reaches the document only when the editor closes, so a Save right after typing
        // depends on this step.
        leave(editor);
    }
};

// ---------------------------------------------------------------------------
// A disk without room

struct FullDiskCase
{
    const char *label;
    qint64 free;          // bytes left on the file system
    int commentBytes;     // makes the file larger than what is left
};

class PreforaFullDisk : public PreforaSave, public ::testing::WithParamInterface<FullDiskCase>
{
};

TEST_P(PreforaFullDisk, OriginalIsKeptAndTheWindowSaysSo)
{
    const FullDiskCase &c = GetParam();
    test::SmallFileSystem disk(64);
    if (!disk.ok())
        GTEST_SKIP() << "no small file system to fill here: " << disk.why().toStdString();
    // The exact bytes stay in memory for the comparison at the end. With 12000 comment bytes the
    // file is larger than the 4096 left free, so a new copy could be started but not finished;
    // with 0 free not even a short file fits.
    const QByteArray original = "<configuration>\n<!-- " + QByteArray(c.commentBytes, 'c')
                                + " -->\n<text vtype=\"string\">old</text>\n</configuration>\n";
    const QString file = disk.file("kiosk.dcfg");
    ASSERT_TRUE(writeFile(file, original));
    // The disk is filled only after the original is on it, otherwise writing the original would
    // already fail.
    ASSERT_TRUE(disk.fillLeaving(c.free));
    openFile(file);
    type("text", "new");

    EXPECT_FALSE(m_window->Save());
    // The dialog log lies in the fixture's own folder, not on the filled disk, so the message can
    // still be recorded.
    const QByteArray shown = dialogs();
    EXPECT_TRUE(shown.contains("\"instruction\":\"Save Error\"")) << shown.constData();
    EXPECT_TRUE(shown.contains("No space left on device")) << "the reason as details: " << shown.constData();
    EXPECT_TRUE(m_window->isVisible());
    // The edit has to stay marked as unsaved, so that the user can make room and save again.
    EXPECT_TRUE(m_window->Changed());
    EXPECT_EQ(readAll(file), original);
    // Hidden files are listed because a temporary file may start with a dot, as the filler does.
    // Sorting by name fixes the order for the comparison.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({".filler", "kiosk.dcfg"}))
        << "nothing of the failed save is left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Room, PreforaFullDisk,
    ::testing::Values(FullDiskCase{"none", 0, 100}, FullDiskCase{"onePageOfALargerFile", 4096, 12000}),
    [](const ::testing::TestParamInfo<FullDiskCase> &info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Characters a file can only hold as references: in an 8-bit file those
// outside its encoding, in every file those the reader would change

struct EncodingCase
{
    const char *label;
    const char *declared;
    // Has to produce the encoding that `declared` names, because the reader decodes the bytes by
    // the declaration. The test also uses it to build the bytes it expects in the saved file.
    std::function<QByteArray(const QString &)> encode;
};

// GoogleTest finds this overload through the namespace of the type. Without it a failing case
// would be printed as raw bytes, since the struct holds a std::function.
void PrintTo(const EncodingCase &c, std::ostream *out)
{
    *out << c.label;
}

class PreforaEncoding : public PreforaSave, public ::testing::WithParamInterface<EncodingCase>
{
};

// The texts of the value elements and every attribute, as the program's
// configuration reader reads them.
QStringList valuesRead(const QString &file)
{
    xml::Document doc;
    LoadXmlFile(doc, file);
    QStringList values;
    const xml::Node root = xml::Root(doc);
    // The walk includes the root element itself, so its attributes count too. Comments and text
    // nodes are skipped below.
    for (xml::Node n = root; n; n = xml::NextInSubtree(n, root)) {
        if (n.type() != pugi::node_element)
            continue;
        QString line = QString::fromUtf8(n.name());
        for (const xml::Attribute a : n.attributes())
            line += QStringLiteral(" %1=[%2]").arg(QString::fromUtf8(a.name()), QString::fromUtf8(a.value()));
        // Only elements without child elements get a text, because the text of a group is just
        // indentation that a save may change. For example <other vtype="string">x</other> becomes
        // the line other vtype=[string] text=[x].
        if (!n.find_child([](xml::Node c) { return c.type() == pugi::node_element; }))
            line += QStringLiteral(" text=[%1]").arg(xml::Text(n));
        values << line;
    }
    return values;
}

TEST_P(PreforaEncoding, UntouchedValuesReadTheSameAfterASave)
{
    const EncodingCase &c = GetParam();
    // The umlauts stand as plain characters because all three encodings hold them. The other
    // characters are references: the euro sign exists in windows-1252 but not in ISO-8859-1, and
    // U+4E2D in neither. Tab, line feed and carriage return are references because XML turns them
    // into spaces in attributes, and a plain carriage return in text into a line feed.
    const QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"%1\"?>\n"
        "<configuration>\n"
        "  <!-- Gr\u00fc\u00dfe -->\n"
        "  <texts caption=\"Texte &#x4E2D;\">\n"
        "    <euro vtype=\"string\">Euro &#8364; Han &#x4E2D; end</euro>\n"
        "    <smile vtype=\"string\" hint=\"&#x1F600; &amp; &lt;&#8364;&gt; &quot;\">"
        "&#x1F600;&#9;Tsch\u00fc\u00df &amp; &lt;b&gt;</smile>\n"
        "    <pick vtype=\"list\" vprops=\"&#x4E2D;|&#8364;|b\">&#x4E2D;</pick>\n"
        "    <quotes>&#8482; &#x201C;q&#x201D; &#x153; &#255;</quotes>\n"
        "    <lines vtype=\"string\" hint=\"a&#9;b&#10;c&#13;d\">line1&#13;&#10;line2&#13;</lines>\n"
        "    <blank vtype=\"string\">&#32;</blank>\n"
        "    <other vtype=\"string\">x</other>\n"
        "  </texts>\n"
        "</configuration>\n").arg(QString::fromLatin1(c.declared));
    open(c.encode(text));
    // Taken before the edit with the same reader as after the save, so a difference can only come
    // from the save.
    QStringList expected = valuesRead(m_file);
    // These checks make sure the reader resolved the references in the first place. Two lists that
    // are wrong in the same way would otherwise compare equal.
    ASSERT_TRUE(expected.contains("euro vtype=[string] text=[Euro \u20ac Han \u4e2d end]")) << c.label;
    ASSERT_TRUE(expected.contains("lines vtype=[string] hint=[a\tb\nc\rd] text=[line1\r\nline2\r]")) << c.label;
    ASSERT_TRUE(expected.contains("blank vtype=[string] text=[ ]")) << c.label;
    // The expectation gets the one edit the test is about to make; every other line has to come
    // back unchanged.
    expected.replaceInStrings("other vtype=[string] text=[x]", "other vtype=[string] text=[neu]");

    type("other", "neu");
    ASSERT_TRUE(m_window->Save());

    EXPECT_EQ(valuesRead(m_file).join('\n').toStdString(), expected.join('\n').toStdString()) << c.label;
    const QByteArray saved = readAll(m_file);
    EXPECT_TRUE(saved.startsWith(c.encode(QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>")
                                              .arg(QString::fromLatin1(c.declared)))));
    // A codec writes a question mark for a character it cannot hold. The text has none after the
    // declaration, so any found there is a lost character. Adding 2 skips the declaration's own
    // closing mark.
    EXPECT_FALSE(saved.mid(saved.indexOf("?>") + 2).contains('?')) << c.label << ":\n" << saved.constData();
    // References are not resolved inside comments, so the umlauts have to be saved as bytes of the
    // file's encoding.
    EXPECT_TRUE(saved.contains(c.encode(QStringLiteral("<!-- Gr\u00fc\u00dfe -->"))));
}

INSTANTIATE_TEST_SUITE_P(
    Declared, PreforaEncoding,
    ::testing::Values(EncodingCase{"latin1", "ISO-8859-1", [](const QString &t) { return t.toLatin1(); }},
                      EncodingCase{"ansi", "windows-1252", [](const QString &t) { return ToAnsi(t); }},
                      EncodingCase{"utf8", "UTF-8", [](const QString &t) { return t.toUtf8(); }}),
    [](const ::testing::TestParamInfo<EncodingCase> &info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Owner, group, mode and access control list of the replaced file

QByteArray attribute(const QString &file, const char *name)
{
    const QByteArray path = QFile::encodeName(file);
    QByteArray value(4096, '\0');
    // The call returns the length, or -1 when the attribute is missing or longer than 4096 bytes.
    // The caller gets an empty array then, the same as for an empty attribute.
    const ssize_t size = ::getxattr(path.constData(), name, value.data(), size_t(value.size()));
    return size < 0 ? QByteArray() : value.left(size);
}

TEST_F(PreforaSave, RootSaveKeepsTheUsersOwnerGroupModeAndAccessList)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can save a file of another user";
    const passwd *user = ::getpwnam("nobody");
    const group *users = ::getgrnam("nogroup");
    // Systems without these names fall back to a number; chown needs no account behind it.
    const uid_t uid = user ? user->pw_uid : 65534;
    const gid_t gid = users ? users->gr_gid : 65534;
    const QString file = m_dir.write("kiosk.dcfg", "<configuration><text vtype='string'>old</text></configuration>");
    const QByteArray path = QFile::encodeName(file);
    ASSERT_EQ(::chown(path.constData(), uid, gid), 0);
    ASSERT_EQ(::chmod(path.constData(), 0660), 0);
    // Owner rw, user 4321 r, group rw (mode 0660).
    const QByteArray acl = test::AccessListGranting(4321, 4, 6);
    // The list is set after chmod, because chmod on a file with a list changes the list's mask as
    // well. Where the file system refuses lists, the rest of the test still runs.
    const bool withAcl =
        ::setxattr(path.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) == 0;
    // The length 5 leaves out the terminating zero, so the attribute reads back as exactly the
    // word.
    const bool withNote = ::setxattr(path.constData(), "user.korvel.note", "kiosk", 5, 0) == 0;

    openFile(file);
    type("text", "new");
    ASSERT_TRUE(m_window->Save());

    struct stat saved{};
    // Asks by path again, so it sees whichever file bears the name after the save, be it the old
    // one or a replacement.
    ASSERT_EQ(::stat(path.constData(), &saved), 0);
    EXPECT_EQ(saved.st_uid, uid);
    EXPECT_EQ(saved.st_gid, gid);
    // The mask drops the file type bits: a regular file reports 0100660, which leaves 0660.
    EXPECT_EQ(saved.st_mode & 07777, 0660u);
    if (withAcl) {
        EXPECT_EQ(attribute(file, "system.posix_acl_access"), acl);
    }
    if (withNote) {
        EXPECT_EQ(attribute(file, "user.korvel.note"), "kiosk");
    }
    // Without this check a save that wrote nothing would pass all the others.
    EXPECT_TRUE(readAll(file).contains(">new<"));
}

// A file that a group or an access list shares with the editor's user: the
// user saves it and it stays the owner's, with its group, mode and list.
TEST_F(PreforaSave, FileSharedWithTheUserIsSavedAndStaysTheOwners)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    // In the first case the shared group grants writing. In the second the file's group is another
    // one and others get nothing, so the list entry is what lets the editor's user in.
    const struct
    {
        const char *label;
        gid_t group;
        mode_t mode;
        bool accessList;
    } cases[] = {{"group", test::kSharedGid, 0664, false}, {"accessList", 1, 0660, true}};
    // The other user may enter the folder but not create or rename files in it.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    for (const auto &c : cases) {
        const QString file = m_dir.write(QStringLiteral("%1.dcfg").arg(QLatin1String(c.label)),
                                         "<configuration><text vtype='string'>old</text></configuration>");
        const QByteArray path = QFile::encodeName(file);
        ASSERT_EQ(::chown(path.constData(), 1, c.group), 0);
        ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        const QByteArray acl = test::AccessListGranting(test::kEditorUid, 6);
        if (c.accessList && !test::SetAccessList(file, acl))
            GTEST_SKIP() << "no access control lists on this file system";
        // Loading and typing happen as root; only the save below runs as the other user.
        openFile(file);
        type("text", "new");

        const test::ChildResult saved = test::RunAsUser(
            test::kEditorUid, test::kEditorGid, {test::kEditorGid, test::kSharedGid}, [this](QString &text) {
                const bool ok = m_window->Save();
                // Hands the recorded dialogs back with the result, so a refused save shows its
                // reason in the failure message.
                text = QString::fromUtf8(dialogs());
                return ok;
            });

        ASSERT_TRUE(saved.ran) << c.label;
        EXPECT_TRUE(saved.ok) << c.label << ": " << saved.text.toStdString();
        EXPECT_TRUE(readAll(file).contains(">new<")) << c.label;
        struct stat st{};
        ASSERT_EQ(::stat(path.constData(), &st), 0);
        EXPECT_EQ(st.st_uid, 1u) << c.label;
        EXPECT_EQ(st.st_gid, c.group) << c.label;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.label;
        if (c.accessList) {
            EXPECT_EQ(test::Attribute(file, "system.posix_acl_access"), acl);
        }
        // openFile builds the new window before it drops the old one, so without this two windows
        // would be alive at once.
        m_window.reset();
    }
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "nothing left beside them";
}

// ---------------------------------------------------------------------------
// A file name that is no UTF-8

TEST_F(PreforaSave, NameThatIsNoUtf8KeepsItsBytes)
{
    // The literal is split because a and d are hexadecimal digits and would be taken into the
    // escape. The byte E9 starts a three-byte sequence in UTF-8, so with a plain letter after it
    // the name is invalid.
    const QByteArray name = QFile::encodeName(m_dir.path()) + "/r\xe9" "ad.dcfg";
    const QByteArray text = "<configuration><text vtype='string'>old</text></configuration>";
    // Created with the system call, so the bytes reach the disk without passing through a QString.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.constData(), size_t(text.size())), text.size());
    ::close(fd);
    const QString given = PathFromBytes(name);
    // Named on the command line, and found as the only file of the folder.
    for (const QStringList &arguments : {QStringList{given}, QStringList{}}) {
        // Built here and not with openFile, which always passes a file name and so could not cover
        // the empty argument list.
        m_window = std::make_unique<prefora::TMainPrefora>(prefora::ParsePreforaArgs(arguments), m_dir.path() + '/');
        ASSERT_TRUE(m_window->Start()) << dialogs().constData();
        m_window->show();
        type("text", arguments.isEmpty() ? "second" : "first");
        ASSERT_TRUE(m_window->Save()) << dialogs().constData();
        m_window.reset();
    }
    QFile saved;
    ASSERT_TRUE(OpenForReading(saved, given));
    // The second round's value in the file under its original bytes shows that the save did not go
    // to a converted name.
    EXPECT_TRUE(saved.readAll().contains(">second<"));
    EXPECT_EQ(FileNamesEndingIn(m_dir.path(), QString()).size(), 1) << "no other file beside it";
}

} // namespace
