/*
 * Runs ReadConfFile on real files in a scratch folder and compares the resulting document, written
 * back as XML, with literal text. A test writes its inputs, calls read() and then looks at the
 * document, the dialog log, the recorded status lines or the path of the last element read. The
 * dialog log is found through an environment variable, so a shown dialog becomes a JSON line that
 * a test can count. Reads within one test share the document and the log, which is why the tables
 * of failures delete the log before each read. The last test compares version texts and needs no
 * files.
 */
#include "core/config/conffile.h"

#include "core/common/pathbytes.h"
#include "core/common/resstring.h"
#include "core/common/status.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

using namespace korvel;

namespace {

// The texts of the string table that reading a configuration uses.
void useDefaultTexts()
{
    // The dialog contents expected further down are these texts with each %s filled in order, so a
    // changed word here has to be changed there too. Texts also nest: err_xmlwrongver filled with
    // ".qcfg" and "999.1" becomes the second argument of err_confcontent.
    const std::pair<const char *, const char *> texts[] = {
        {"err_error", "Error"},
        {"err_error_ok", "Terminate program"},
        {"err_fileopen", "The configuration file \"%s\" could not be found."},
        {"err_xmlread", "The configuration \"%s\" could not be loaded (Error: %s @ %s)."},
        {"err_xmldamaged", "The configuration \"%s\" seem to be damaged (Error: %s @ %s)."},
        {"err_confcontent", "The configuration \"%s\" can not be used with this version of the runtime program (Error: %s)."},
        {"err_xmlnoroot", "No root element found in \"%s\""},
        {"err_xmlnoconf", "The root element in \"%s\" is named \"%s\" instead of \"%s\""},
        {"err_xmlwrongver", "The %s-file asks for a minimum program version of %s. Please upgrade your runtime program."},
        {"res_readingconf", "Reading configuration file..."},
    };
    for (const auto &[tag, text] : texts)
        gResString().Add(QString::fromUtf8(tag), QString::fromUtf8(text));
}

// Packs a text into a zlib stream, header and checksum included, which is the form the tests store
// under the extension .xcfg.
QByteArray zlibPacked(const QByteArray &text)
{
    // compress2 uses size in both directions: it goes in as the room available and comes back as
    // the bytes written. compressBound gives the worst case, so the buffer suffices even for text
    // that does not shrink.
    uLongf size = compressBound(uLong(text.size()));
    QByteArray packed(qsizetype(size), Qt::Uninitialized);
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(packed.data()), &size,
                        reinterpret_cast<const Bytef *>(text.constData()), uLong(text.size()), 9),
              Z_OK);
    // Cuts off the unused tail, which was left uninitialized and must not end up in the file.
    packed.resize(qsizetype(size));
    return packed;
}

// The menu is the last element in document order, so a full read of this text leaves
// /configuration/menulist/menu as the last element. It also holds enough sections for
// TConfigNodes::FillFromRoot to succeed.
const char *Minimal = R"(<configuration><user_profile/><objectlist/><menulist><start>m</start><menu id="m"/></menulist></configuration>)";

// The test framework builds a new fixture object for each test, so the folder, the document and
// the recorded texts start fresh. The string table, the status lines and the environment belong to
// the process instead and are set up again in SetUp().
class ConfFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        useDefaultTexts();
        ClearRecordedStatusLines();
        // The path handed over as appPath ends in a slash.
        m_app = m_dir.path() + QStringLiteral("/app/");
        QDir().mkpath(m_app);
        m_log = m_dir.file(QStringLiteral("dialogs.jsonl"));
        qputenv("KORVEL_DIALOG_LOG", m_log.toUtf8());
        // A value inherited from the shell that starts the tests must not reach them.
        qunsetenv("KORVEL_DIALOG_ANSWER");
    }
    // The environment outlives the fixture: left set, the variable would point later tests of the
    // same process at this test's folder.
    void TearDown() override { qunsetenv("KORVEL_DIALOG_LOG"); }

    // Creates missing sub-folders, so a name such as base/parent.qcfg works, and empties an
    // existing file, so a table can use the same name for several cases. Returns the full path,
    // ready to be passed to read().
    QString write(const QString &name, const QByteArray &text)
    {
        const QString path = m_dir.file(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        // The QFile is destroyed on return, which flushes and closes it, so the content is on disk
        // before the caller reads it.
        return path;
    }
    // Puts the file into the folder given as appPath, where globalcmds.ccfg and globaldcfg.dcfg
    // are expected, and not beside the configuration.
    QString writeApp(const QString &name, const QByteArray &text)
    {
        return write(QStringLiteral("app/") + name, text);
    }

    // Hands over m_config as it stands, without clearing it, because the test of the preloaded
    // configuration passes its input that way. No showError hook is set, so errors take the normal
    // way to a dialog and end up in the log.
    bool read(const QString &confFile)
    {
        ConfReadContext context;
        context.appPath = m_app;
        context.confFile = confFile;
        context.lastLoadedNode = &m_lastNode;
        context.showProgress = [this](const QString &text) { m_progress = text; };
        return ReadConfFile(m_config, context);
    }

    // Reads the log as one JSON object per line. A log that cannot be opened counts as no dialogs,
    // since tests delete it and a run without errors need not create it.
    QList<QJsonObject> dialogs() const
    {
        QList<QJsonObject> out;
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        // A line break at the end of the log leaves an empty last piece, which must not count as a
        // dialog.
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.isEmpty())
                out.append(QJsonDocument::fromJson(line).object());
        return out;
    }
    // The content of the one error dialog shown, checking its frame.
    QString onlyDialog() const
    {
        const QList<QJsonObject> shown = dialogs();
        // ASSERT_EQ would not compile here, since it returns without a value and this function
        // returns a QString. The check therefore lets the function go on, and the next lines guard
        // first() against an empty list.
        EXPECT_EQ(shown.size(), 1);
        if (shown.isEmpty())
            return {};
        const QJsonObject d = shown.first();
        EXPECT_EQ(d[QStringLiteral("instruction")].toString(), QStringLiteral("Error"));
        EXPECT_EQ(d[QStringLiteral("icon")].toString(), QStringLiteral("error"));
        EXPECT_EQ(d[QStringLiteral("buttons")].toVariant().toStringList(),
                  QStringList{QStringLiteral("Terminate program")});
        return d[QStringLiteral("content")].toString();
    }
    std::string xmlOf(std::string_view element) const
    {
        return xml::ToXml(xml::Child(xml::Root(m_config), element));
    }

    test::ScratchDir m_dir;
    QString m_app;
    QString m_log;
    QString m_lastNode;
    QString m_progress;
    // A later read() in the same test replaces what an earlier one left here, so a test that needs
    // both results keeps the first as a string.
    xml::Document m_config;
};

} // namespace

TEST_F(ConfFileTest, ReadsPlainConfigurationAndRecordsLastElement)
{
    const QString conf = write(QStringLiteral("c.qcfg"), Minimal);
    ASSERT_TRUE(read(conf));
    EXPECT_TRUE(dialogs().isEmpty());
    EXPECT_EQ(m_progress, QStringLiteral("Reading configuration file..."));
    EXPECT_EQ(m_lastNode, QStringLiteral("/configuration/menulist/menu"));
    TConfigNodes nodes;
    EXPECT_TRUE(nodes.FillFromRoot(xml::Root(m_config)));
    // Clearing has to undo the successful fill: CheckNodes() must fail afterwards although the
    // document still holds the elements.
    nodes.ClearNodes();
    EXPECT_FALSE(nodes.CheckNodes());
}

TEST_F(ConfFileTest, ParentChainMergesBottomUp)
{
    // Backslashes in parentdoc and a parent in a sub-folder: each parentdoc
    // is relative to the folder of the file that names it.
    write(QStringLiteral("base/grand.qcfg"),
          R"(<configuration marker="grand" needsversion="1"><s x="g" y="g" z="g"/><g/></configuration>)");
    write(QStringLiteral("base/parent.qcfg"),
          R"(<configuration marker="parent" parentdoc="grand.qcfg"><s y="p" z="p"/><p/></configuration>)");
    // In a raw string the backslash is a plain character. The name leads to base/parent.qcfg,
    // whose own parentdoc, "grand.qcfg", is then looked up in base/ and not beside this file.
    const QString conf = write(QStringLiteral("c.qcfg"),
          R"(<configuration marker="child" parentdoc="base\parent.qcfg"><s z="c"/><c/></configuration>)");
    ASSERT_TRUE(read(conf));
    // The topmost parent is the base and each descendant is laid over it: x stays "g", y is set to
    // "p" by the parent, z passes from "g" over "p" to "c". Merging leaves the root's attributes
    // alone, so marker stays "grand" and no parentdoc appears. New children follow in the order of
    // merging: g, p, c.
    EXPECT_EQ(xml::ToXml(xml::Root(m_config)),
              R"(<configuration marker="grand" needsversion="1"><s x="g" y="p" z="c"/><g/><p/><c/></configuration>)");
    // The last element read is the main file's, not its parents'.
    EXPECT_EQ(m_lastNode, QStringLiteral("/configuration/c"));
}

TEST_F(ConfFileTest, ParentChainFailuresEndWithDialog)
{
    struct Case
    {
        const char *what;
        std::vector<std::pair<const char *, const char *>> files;  // the first is read
        const char *expected;  // the dialog content, %1 standing for the folder
    };
    // Chains that lead back to a file already in use must end with an error instead of running on.
    // The second case spells the way back as "./a.qcfg": it is still recognised as the same file,
    // while the message keeps the spelling, giving "%1/./a.qcfg". A missing parent is reported
    // under the name of the configuration that was asked for, not under its own.
    const Case cases[] = {
        {"a file that is its own parent",
         {{"a.qcfg", R"(<configuration parentdoc="a.qcfg"/>)"}},
         R"(The configuration "%1/a.qcfg" can not be used with this version of the runtime program (Error: Damaged parent file "%1/a.qcfg"!).)"},
        {"two files naming each other",
         {{"a.qcfg", R"(<configuration parentdoc="b.qcfg"/>)"},
          {"b.qcfg", R"(<configuration parentdoc="./a.qcfg"/>)"}},
         R"(The configuration "%1/a.qcfg" can not be used with this version of the runtime program (Error: Damaged parent file "%1/./a.qcfg"!).)"},
        {"a parent without a root",
         {{"a.qcfg", R"(<configuration parentdoc="b.qcfg"/>)"}, {"b.qcfg", ""}},
         R"(The configuration "%1/a.qcfg" can not be used with this version of the runtime program (Error: Damaged parent file "%1/b.qcfg"!).)"},
        {"a missing parent names the configuration",
         {{"a.qcfg", R"(<configuration parentdoc="none.qcfg"/>)"}},
         R"(The configuration file "%1/a.qcfg" could not be found.)"},
    };
    for (const Case &c : cases) {
        // A folder for each case keeps the files of one case from serving as parents in the next.
        test::ScratchDir dir;
        QString first;
        for (const auto &[name, text] : c.files) {
            const QString path = dir.write(QString::fromUtf8(name), text);
            // The paths are collected in the order of the table, and the first one starts the
            // chain.
            if (first.isEmpty())
                first = path;
        }
        // The log lies in the fixture's folder and not in that of the case, so it would still hold
        // the dialog of the case before, and onlyDialog() expects exactly one.
        QFile::remove(m_log);
        EXPECT_FALSE(read(first)) << c.what;
        EXPECT_EQ(onlyDialog(), QString::fromUtf8(c.expected).replace(QStringLiteral("%1"), dir.path()))
            << c.what;
    }
}

TEST_F(ConfFileTest, DifferenceFileOverlaysConfiguration)
{
    const QString conf = write(QStringLiteral("c.qcfg"),
        R"(<configuration><menulist><menu id="menu1"><entry id="e1"/><entry id="e2"/>)"
        R"(<onenter><command id="a"/><command id="b"/></onenter></menu></menulist></configuration>)");
    // Found by its name, which differs from the configuration's in the extension alone. The
    // version it asks for, 0.1, is low enough to be accepted.
    write(QStringLiteral("c.dcfg"),
        R"(<configuration needsversion="0.1" extra="no"><menulist><menu id="MENU1"><entry id="e1" deleteme="x"/>)"
        R"(<entry id="e3"/><onenter><command id="c"/></onenter></menu></menulist></configuration>)");
    ASSERT_TRUE(read(conf));
    // MENU1 matches menu1 and passes on its spelling. Entry e1 is removed, onenter is exchanged as
    // a whole in its old place, so commands a and b are gone, and e3 is new and goes to the end,
    // behind onenter. The attributes needsversion and extra sit on the root of the difference file
    // and are not taken over.
    EXPECT_EQ(xml::ToXml(xml::Root(m_config)),
              R"(<configuration><menulist><menu id="MENU1"><entry id="e2"/>)"
              R"(<onenter><command id="c"/></onenter><entry id="e3"/></menu></menulist></configuration>)");
}

// A name in another encoding than UTF-8 (Latin-1 here) is opened by its
// bytes, and so is the difference file beside it.
TEST_F(ConfFileTest, NameThatIsNoUtf8KeepsItsBytes)
{
    // Writes with the system calls because they take the name as bytes. QFile takes a QString, so
    // the name would have to be converted first, and that conversion is part of what is tested
    // here.
    const auto writeBytes = [this](const QByteArray &name, const QByteArray &text) {
        const QByteArray path = QFile::encodeName(m_dir.path()) + '/' + name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.constData(), size_t(text.size())), text.size());
        ::close(fd);
    };
    // The literal is split after \xe9 because a hex escape takes in all hex digits that follow:
    // written in one piece, the "a" and "d" of "ad" would become part of the number.
    writeBytes("r\xe9" "ad.qcfg", R"(<configuration><menulist><menu id="m1"/></menulist></configuration>)");
    writeBytes("r\xe9" "ad.dcfg", R"(<configuration><menulist><menu id="m2"/></menulist></configuration>)");
    // Takes the name the way a command line delivers it, with the option -c in front, which mid(2)
    // cuts off again below.
    const QStringList arguments = [this] {
        QByteArray argument = "-c" + QFile::encodeName(m_dir.path()) + "/r\xe9" "ad.qcfg";
        char *argv[] = {argument.data()};
        return ArgumentsFromBytes(1, argv);
    }();
    // The streamed part is evaluated just when the assertion fails, so onlyDialog() and its own
    // expectation of one dialog do not disturb a good run.
    ASSERT_TRUE(read(arguments.first().mid(2))) << onlyDialog().toStdString();
    // The menu m2 shows that the .dcfg with the same bytes in its name was found and merged.
    EXPECT_EQ(xml::ToXml(xml::Root(m_config)),
              R"(<configuration><menulist><menu id="m1"/><menu id="m2"/></menulist></configuration>)");
}

TEST_F(ConfFileTest, UnreadableSideFilesAreSkippedWhole)
{
    const QString conf = write(QStringLiteral("c.qcfg"),
        R"(<configuration><menulist><menu id="m1"/></menulist></configuration>)");
    // Broken after the first change: none of it may reach the configuration.
    const QString dcfg = write(QStringLiteral("c.dcfg"),
        R"(<configuration><menulist><menu id="m1" changed="yes"/><menu id="m2"></configuration>)");
    const QString ccfg = write(QStringLiteral("c.ccfg"),
        R"(<commandlist><command id="x"/><command id="y"></commandlist>)");
    writeApp(QStringLiteral("globalcmds.ccfg"), R"(<commandlist><command id="g"/></commandlist>)");
    ASSERT_TRUE(read(conf));
    EXPECT_TRUE(dialogs().isEmpty());
    // Neither the attribute "changed" nor command x is there, although both come before the break
    // in their files. The global command list is still read after the two skipped files.
    EXPECT_EQ(xml::ToXml(xml::Root(m_config)),
              R"(<configuration><menulist><menu id="m1"/></menulist><commandlist><command id="g"/></commandlist></configuration>)");
    const QStringList lines = RecordedStatusLines();
    // One line per skipped file, the difference file first and the command list second. Just the
    // start of each line is compared, so the reason after the name may vary.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("CONF: SKIPPED \"") + dcfg + u'"')) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("CONF: SKIPPED \"") + ccfg + u'"')) << lines.at(1).toStdString();
}

TEST_F(ConfFileTest, CommandListsFillTheConfigurationInPriorityOrder)
{
    // The configuration wins over its .ccfg, which wins over globalcmds.ccfg;
    // commands without an id are ignored; the commandlist is created.
    const QString conf = write(QStringLiteral("c.qcfg"), R"(<configuration><objectlist/></configuration>)");
    write(QStringLiteral("c.ccfg"),
          R"(<commandlist needsversion="1"><command id="a" from="ccfg"/><command from="noid"/><other id="o"/></commandlist>)");
    writeApp(QStringLiteral("globalcmds.ccfg"),
             R"(<commandlist><command id="A" from="global"/><command id="g" from="global"/><command id="g" from="global2"/></commandlist>)");
    ASSERT_TRUE(read(conf));
    // The global "A" meets the "a" from the .ccfg, as ids ignore case, and is dropped. Of the two
    // global g commands the first stays, since the second finds its id taken. The element "other"
    // is no command and is passed over despite its id.
    EXPECT_EQ(xmlOf("commandlist"),
              R"(<commandlist><command id="a" from="ccfg"/><command id="g" from="global"/></commandlist>)");

    // There is no d.ccfg, so just the global list adds to this configuration. Its "A" is now free
    // and comes in with its own spelling, while g keeps the configuration's version.
    const QString withList = write(QStringLiteral("d.qcfg"),
        R"(<configuration><commandlist><command id="g" from="config"/></commandlist></configuration>)");
    ASSERT_TRUE(read(withList));
    EXPECT_EQ(xmlOf("commandlist"),
              R"(<commandlist><command id="g" from="config"/><command id="A" from="global"/></commandlist>)");
}

TEST_F(ConfFileTest, GlobalDifferenceComesLastWithoutParents)
{
    const QString conf = write(QStringLiteral("c.qcfg"), R"(<configuration><s v="main"/></configuration>)");
    write(QStringLiteral("c.dcfg"), R"(<configuration><s v="dcfg" d="1"/></configuration>)");
    writeApp(QStringLiteral("parent.qcfg"), R"(<configuration><fromparent/></configuration>)");
    writeApp(QStringLiteral("globaldcfg.dcfg"),
             R"(<configuration parentdoc="parent.qcfg"><s v="global"/></configuration>)");
    ASSERT_TRUE(read(conf));
    // The value v goes from "main" to "dcfg" to "global". An attribute that is set again moves to
    // the end, so v now stands behind d. The element fromparent is absent because the parentdoc of
    // the global difference file is not followed.
    EXPECT_EQ(xml::ToXml(xml::Root(m_config)), R"(<configuration><s d="1" v="global"/></configuration>)");
}

TEST_F(ConfFileTest, PreloadedReadsOnlyTheGlobalFiles)
{
    // What a reader that took the marker for a file name would find beside it.
    QFile beside(m_dir.path() + QStringLiteral("/:preloaded:.dcfg"));
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.write(R"(<configuration><beside/></configuration>)");
    beside.close();
    writeApp(QStringLiteral("globaldcfg.dcfg"), R"(<configuration><g/></configuration>)");
    writeApp(QStringLiteral("globalcmds.ccfg"), R"(<commandlist><command id="x"/></commandlist>)");
    // With the marker as file name the document itself is the input, so it has to be filled before
    // the read.
    ASSERT_TRUE(xml::Parse(m_config, R"(<configuration><pre/></configuration>)"));
    m_lastNode = QStringLiteral("/kept");
    const QString previous = QDir::currentPath();
    // A relative name is resolved from the current folder, so only from here would a reader that
    // took the marker for a name find the file written above.
    QDir::setCurrent(m_dir.path());
    // The result is kept until the folder is restored, because a failing ASSERT leaves the test at
    // once and later tests would run in the wrong folder.
    const bool ok = read(QStringLiteral(":preloaded:"));
    QDir::setCurrent(previous);
    ASSERT_TRUE(ok);
    // The command list stands before g, so commands are added before the global difference is laid
    // over. No element "beside" means that the file next to the marker was not read.
    EXPECT_EQ(xml::ToXml(xml::Root(m_config)),
              R"(<configuration><pre/><commandlist><command id="x"/></commandlist><g/></configuration>)");
    EXPECT_EQ(m_lastNode, QStringLiteral("/kept"));
}

TEST_F(ConfFileTest, PackedConfigurationLoadsLikeItsText)
{
    // Covers what a detour through packing might lose: a declaration, a comment, a CDATA section
    // and an escaped character. Declaration and comment do not appear in the written result in
    // either case.
    const QByteArray text =
        R"(<?xml version="1.0" encoding="UTF-8"?><!-- note --><configuration a="1"><x><![CDATA[<raw>]]></x><y>t &amp; u</y></configuration>)";
    ASSERT_TRUE(read(write(QStringLiteral("c.qcfg"), text)));
    const std::string fromText = xml::ToXml(xml::Root(m_config));
    // The extension in capitals must be recognised as well.
    ASSERT_TRUE(read(write(QStringLiteral("p.XCFG"), zlibPacked(text))));
    EXPECT_EQ(xml::ToXml(xml::Root(m_config)), fromText);
    EXPECT_EQ(fromText, R"(<configuration a="1"><x><![CDATA[<raw>]]></x><y>t &amp; u</y></configuration>)");
    EXPECT_TRUE(dialogs().isEmpty());

    // A damaged stream ends reading without a dialog.
    QByteArray damaged = zlibPacked(text);
    damaged.truncate(damaged.size() / 2);
    EXPECT_FALSE(read(write(QStringLiteral("bad.xcfg"), damaged)));
    // Plain text under the packed extension is refused, too: there is no falling back to reading
    // it as it is.
    EXPECT_FALSE(read(write(QStringLiteral("notzlib.xcfg"), text)));
    EXPECT_TRUE(dialogs().isEmpty());
    // One status line for each of the two failed reads, and none from the two that succeeded.
    EXPECT_EQ(RecordedStatusLines().size(), 2);
}

TEST_F(ConfFileTest, DeclaredEncodingsReadTheSameText)
{
    const QString text = QStringLiteral("Tsch\u00fc\u00df \u20ac");
    // Puts the bytes in unconverted, so each case itself has to supply content that fits the
    // encoding it declares.
    const auto file = [&](const char *encoding, const QByteArray &bytes) {
        return QByteArray("<?xml version=\"1.0\" encoding=\"") + encoding
               + "\"?><configuration><t>" + bytes + "</t></configuration>";
    };
    // The euro sign is the byte 0x80 in windows-1252 but does not exist in ISO-8859-1, so that
    // case has a question mark in its place. The packed case shows that the declaration is looked
    // for after unpacking.
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"c.qcfg", file("UTF-8", text.toUtf8()), text},
        {"c.qcfg", file("ISO-8859-1", QByteArray("Tsch\xFC\xDF ?")), QStringLiteral("Tsch\u00fc\u00df ?")},
        {"c.qcfg", file("windows-1252", QByteArray("Tsch\xFC\xDF \x80")), text},
        {"c.qcfg", file("Cp1252", QByteArray("Tsch\xFC\xDF \x80")), text},
        {"p.xcfg", zlibPacked(file("windows-1252", QByteArray("Tsch\xFC\xDF \x80"))), text},
        // Only the declaration decides: the same words elsewhere change nothing.
        {"c.qcfg", "<configuration encoding=\"windows-1252\"><t>" + text.toUtf8() + "</t></configuration>", text},
    };
    for (const auto &c : cases) {
        // File names repeat in the table, so a failure is labelled with the first bytes of the
        // content, which show the encoding unless the content is packed.
        ASSERT_TRUE(read(write(QString::fromLatin1(c.name), c.bytes))) << c.bytes.left(60).toStdString();
        EXPECT_EQ(xml::ReadString(xml::Root(m_config), "t"), c.expected) << c.bytes.left(60).toStdString();
    }
    EXPECT_TRUE(dialogs().isEmpty());
}

TEST_F(ConfFileTest, FailuresShowTheirDialog)
{
    struct Case
    {
        const char *what;
        const char *name;      // configuration file written (empty: none)
        const char *text;
        const char *sideName;  // a file beside it
        const char *sideText;
        const char *expected;  // %1 stands for the configuration path, %2 for the side file
    };
    // The part after @ is the last element read: empty without a root,
    // /configuration/menulist/menu for the malformed text. For an error in a side file it is still
    // the last element of the main configuration, as in /configuration/a, and the outer text names
    // the configuration while the inner one names the side file. An unknown extension gives the
    // same message as a missing file, although c.xml exists.
    const Case cases[] = {
        {"missing file", "", "", "", "", R"(The configuration file "%1" could not be found.)"},
        {"unknown extension", "c.xml", R"(<configuration/>)", "", "",
         R"(The configuration file "%1" could not be found.)"},
        {"bad root", "c.qcfg", R"(<config/>)", "", "",
         R"(The configuration "%1" seem to be damaged (Error: The root element in "%1" is named "config" instead of "configuration" @ /config).)"},
        {"no root", "c.qcfg", R"(<?xml version="1.0"?><!-- nothing -->)", "", "",
         R"(The configuration "%1" seem to be damaged (Error: No root element found in "%1" @ ).)"},
        {"malformed text", "c.qcfg", "<configuration>\n<menulist><menu id=\"m\">\n</configuration>", "", "",
         R"(The configuration "%1" could not be loaded (Error: Start-end tags mismatch (line 3, column 3 of "%1") @ /configuration/menulist/menu).)"},
        {"command list with the root of a configuration", "c.qcfg", R"(<configuration><a/></configuration>)",
         "c.ccfg", R"(<configuration/>)",
         R"(The configuration "%1" seem to be damaged (Error: The root element in "%2" is named "configuration" instead of "commandlist" @ /configuration/a).)"},
        {"difference file with another root", "c.qcfg", R"(<configuration/>)", "c.dcfg", R"(<diff/>)",
         R"(The configuration "%1" seem to be damaged (Error: The root element in "%2" is named "diff" instead of "configuration" @ /configuration).)"},
        {"configuration asks for a newer program", "c.qcfg", R"(<configuration needsversion="999.1"/>)", "", "",
         R"(The configuration "%1" can not be used with this version of the runtime program (Error: The .qcfg-file asks for a minimum program version of 999.1. Please upgrade your runtime program.).)"},
        {"difference file asks for a newer program", "c.qcfg", R"(<configuration/>)", "c.dcfg",
         R"(<configuration needsversion="65535"/>)",
         R"(The configuration "%1" can not be used with this version of the runtime program (Error: The .dcfg-file asks for a minimum program version of 65535. Please upgrade your runtime program.).)"},
    };
    for (const Case &c : cases) {
        test::ScratchDir dir;
        // Without a name no file is written, and the path leads to a file that does not exist in
        // the case's own folder.
        const QString conf = *c.name ? dir.write(QString::fromUtf8(c.name), c.text) : dir.file(QStringLiteral("none.qcfg"));
        const QString side = *c.sideName ? dir.write(QString::fromUtf8(c.sideName), c.sideText) : QString();
        QFile::remove(m_log);
        // The path is part of the message, so one left over from the case before could show up in
        // this one.
        m_lastNode.clear();
        EXPECT_FALSE(read(conf)) << c.what;
        QString expected = QString::fromUtf8(c.expected);
        expected.replace(QStringLiteral("%1"), conf).replace(QStringLiteral("%2"), side);
        EXPECT_EQ(onlyDialog(), expected) << c.what;
    }
}

TEST_F(ConfFileTest, ShowErrorHookReplacesTheDialog)
{
    // Built by hand because read() sets no showError. The last element and the progress hook are
    // left unset, so ReadConfFile has to do without them.
    ConfReadContext context;
    context.appPath = m_app;
    context.confFile = m_dir.file(QStringLiteral("none.qcfg"));
    QString shown;
    context.showError = [&shown](const QString &content) { shown = content; };
    EXPECT_FALSE(ReadConfFile(m_config, context));
    EXPECT_TRUE(shown.contains(QStringLiteral("none.qcfg")));
    EXPECT_TRUE(dialogs().isEmpty());
}

TEST(CheckConfVersion, ComparesPartByPart)
{
    const ProgramVersion program{2, 1, 0, 5};
    struct Case { const char *text; bool accepted; };
    // Parts are compared from the left and the first difference decides: "1.x" is accepted because
    // 1 is below 2 and the x no longer matters, while "2.x" gets as far as the x and is refused.
    // Missing parts ask for nothing, and a fifth part is ignored, as in "2.1.0.5.9". Blanks around
    // a number are allowed. An empty text sets no condition, but one of blanks is refused, as is a
    // number too large for 64 bits.
    const Case cases[] = {
        {"2.1", true},     {"2.0.9", true},   {"2.1.0.6", false}, {"3", false},
        {"1.99", true},    {"2.x", false},    {"", true},         {"  ", false},
        {" 2 . 1 ", true}, {"2.1.0.5", true}, {"2.1.0.5.9", true}, {"1.x", true},
        {"2..1", false},   {"99999999999999999999", false},
        // A last empty part does not count; a blank one is no number.
        {"2.1.", true},    {"2.1.0.6.", false}, {"2.1. ", false},

    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckConfVersion(QString::fromUtf8(c.text), program), c.accepted) << c.text;

    // Taken from the build, so these checks hold for whatever version is compiled in: asking for
    // exactly that version is accepted, asking for the next main number is not.
    const ProgramVersion compiled = CompiledProgramVersion();
    const QString own = QStringLiteral("%1.%2.%3.%4").arg(compiled[0]).arg(compiled[1]).arg(compiled[2]).arg(compiled[3]);
    EXPECT_TRUE(CheckConfVersion(own));
    EXPECT_FALSE(CheckConfVersion(QStringLiteral("%1").arg(compiled[0] + 1)));
}
