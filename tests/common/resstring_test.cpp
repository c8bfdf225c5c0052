/*
 * Tests the table of program texts, which maps tags to strings without regard to case. Texts come
 * in three layers, built-ins first, then a file, then a list from the configuration, and a later
 * layer replaces an earlier one tag by tag. Loading starts afresh from the built-ins, while a read
 * that fails must leave the table unchanged. The dump is checked by reading it back, so writer and
 * reader must agree on escaping, tags and order.
 */
#include "core/common/resstring.h"

#include "core/common/machinebound.h"

#include "support/testsupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace korvel;

namespace {

// A file that can't be opened gives empty bytes, the same as an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A table made by default is empty; ResetList is what fills in the built-in texts.
TResString builtins()
{
    TResString t;
    t.ResetList();
    return t;
}

} // namespace

TEST(ResStringBuiltins, KeepTheProgramsWordingExactly)
{
    const TResString t = builtins();
    struct Case { const char *tag; const char *text; };
    // The misspellings belong to the expected texts. Correcting one here without the built-in
    // table makes the test fail.
    const Case cases[] = {
        {"err_error", "Error"},
        {"err_error_ok", "Terminate program"},
        {"err_xmldamaged", "The configuration \"%s\" seem to be damaged (Error: %s @ %s)."},
        {"err_drivercreate", "An error occured during the initalization of the driver-manager (%s)."},
        {"res_ask_quit", "Dou you want to close the program?"},
        {"res_losdidrv", "Loading the internal driver \"%s\" ..."},
        {"res_uprun", "<p align=\"center\">The Zephyn Korvel is up and running!</p>"},
        {"msg_sipinfocon", "ID: %s\r\nDisplayname: %s\r\nRegistered: %s\r\nIP: %s:%d"},
        {"msg_ok", "Ok"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(t.GetString(QString::fromUtf8(c.tag)), QString::fromUtf8(c.text)) << c.tag;
}

TEST(ResStringBuiltins, TagsIgnoreCaseAndUnknownTagsAreEmpty)
{
    TResString t = builtins();
    EXPECT_EQ(t.GetString(QStringLiteral("ERR_ERROR")), QStringLiteral("Error"));
    // An unknown tag gives a null string, which is stricter than empty.
    EXPECT_TRUE(t.GetString(QStringLiteral("no_such_tag")).isNull());

    const int before = t.count();
    // The tag differs from the built-in one in case alone, so Add replaces the text and the count
    // stays.
    t.Add(QStringLiteral("Err_Error"), QStringLiteral("Fehler"));
    EXPECT_EQ(t.count(), before);
    EXPECT_EQ(t.GetString(QStringLiteral("err_error")), QStringLiteral("Fehler"));
}

TEST(ResStringBuiltins, ResetListDropsEverythingAddedBefore)
{
    TResString t = builtins();
    const int builtinCount = t.count();
    t.Add(QStringLiteral("extra"), QStringLiteral("x"));
    t.Add(QStringLiteral("err_error"), QStringLiteral("changed"));
    t.ResetList();
    EXPECT_EQ(t.count(), builtinCount);
    EXPECT_TRUE(t.GetString(QStringLiteral("extra")).isEmpty());
    EXPECT_EQ(t.GetString(QStringLiteral("err_error")), QStringLiteral("Error"));
}

TEST(ResStringLoading, OverlaysBuiltinsThenFileThenConfiguration)
{
    test::ScratchDir dir;
    dir.write(QStringLiteral("globalstr.scfg"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<texts><err_error>Fehler</err_error><res_ask_yes>Ja</res_ask_yes>"
              "<only_file>from file</only_file></texts>");
    xml::Document conf;
    ASSERT_TRUE(xml::Parse(conf, "<conf><stringlist><ERR_ERROR>Erreur</ERR_ERROR>"
                                 "<only_conf>from configuration</only_conf></stringlist></conf>"));
    const xml::Node stringList = xml::Child(xml::Root(conf), "stringlist");

    TResString t;
    LoadProgramStrings(t, dir.path(), stringList);
    // err_error passes through all three layers, Error, Fehler, Erreur, and the last wins although
    // its tag is in capitals. res_ask_yes stops at the file's Ja, and msg_ok keeps its built-in
    // text.
    EXPECT_EQ(t.GetString(QStringLiteral("err_error")), QStringLiteral("Erreur"));
    EXPECT_EQ(t.GetString(QStringLiteral("res_ask_yes")), QStringLiteral("Ja"));
    EXPECT_EQ(t.GetString(QStringLiteral("msg_ok")), QStringLiteral("Ok"));
    EXPECT_EQ(t.GetString(QStringLiteral("only_file")), QStringLiteral("from file"));
    EXPECT_EQ(t.GetString(QStringLiteral("only_conf")), QStringLiteral("from configuration"));

    // A restart with a configuration without `stringlist` forgets the old one.
    LoadProgramStrings(t, dir.path() + u'/');
    // Fehler shows that the file was read again over fresh built-ins. The folder is given with a
    // trailing slash this time, and both forms must find globalstr.scfg.
    EXPECT_EQ(t.GetString(QStringLiteral("err_error")), QStringLiteral("Fehler"));
    EXPECT_TRUE(t.GetString(QStringLiteral("only_conf")).isEmpty());
}

TEST(ResStringLoading, MissingProgramFileKeepsBuiltins)
{
    test::ScratchDir dir;
    TResString t;
    t.Add(QStringLiteral("stale"), QStringLiteral("x"));
    LoadProgramStrings(t, dir.path());
    // The entry stale is gone although there is no file to read, so the reset does not depend on
    // the file.
    EXPECT_EQ(t.count(), builtins().count());
    EXPECT_EQ(t.GetString(QStringLiteral("err_error")), QStringLiteral("Error"));
}

TEST(ResStringLoading, LaterDuplicateReplacesEarlierInPlace)
{
    test::ScratchDir dir;
    const QString file = dir.write(QStringLiteral("dup.scfg"),
                                   "<r><Msg_Ok>first</Msg_Ok><!-- note --><msg_ok>second</msg_ok>"
                                   "<cdata><![CDATA[<b>bold</b>]]></cdata></r>");
    TResString t = builtins();
    const int before = t.count();
    ASSERT_TRUE(t.ReadXMLFile(file));
    EXPECT_EQ(t.GetString(QStringLiteral("msg_ok")), QStringLiteral("second"));
    EXPECT_EQ(t.GetString(QStringLiteral("cdata")), QStringLiteral("<b>bold</b>"));
    // Both spellings of msg_ok land on the existing built-in entry and the XML comment adds
    // nothing, so cdata is the one new tag: before + 1.
    EXPECT_EQ(t.count(), before + 1);
}

TEST(ResStringLoading, FailureLeavesTheTableAsItWas)
{
    test::ScratchDir dir;
    // The broken file begins with good entries: none of them may be taken.
    const QString broken = dir.write(QStringLiteral("broken.scfg"),
                                     "<r><err_error>partial</err_error><new_tag>x</new_tag><unclosed>");
    const QString good = dir.write(QStringLiteral("good.scfg"),
                                   "<r><sect><err_error>found</err_error></sect></r>");
    const QString empty = dir.write(QStringLiteral("empty.scfg"), "");
    struct Case { const char *what; QString path; QString nodePath; };
    // In the last case a sect does lie below the root r, but a node path starts below the root, so
    // naming r itself finds nothing.
    const Case cases[] = {
        {"missing file", dir.file(QStringLiteral("absent.scfg")), QString()},
        {"a folder", dir.path(), QString()},
        {"empty file", empty, QString()},
        {"parse error", broken, QString()},
        {"no such node", good, QStringLiteral("nothere")},
        {"path not below the root", good, QStringLiteral("r/sect")},
    };
    for (const Case &c : cases) {
        TResString t = builtins();
        const int before = t.count();
        EXPECT_FALSE(t.ReadXMLFile(c.path, c.nodePath)) << c.what;
        EXPECT_EQ(t.count(), before) << c.what;
        EXPECT_EQ(t.GetString(QStringLiteral("err_error")), QStringLiteral("Error")) << c.what;
    }
    TResString t;
    EXPECT_FALSE(t.ReadXMLNode(xml::Node()));
}

TEST(ResStringLoading, NodePathFindsTheListBelowTheRoot)
{
    test::ScratchDir dir;
    // The misleading list comes first in document order, so a lone stringlist stops there, while
    // section/stringlist must pass it by. The second pair of elements is in mixed case and the
    // paths in lower case, so names have to match without regard to case.
    const QString file = dir.write(
        QStringLiteral("nested.scfg"),
        "<root><other><stringlist><msg_ok>wrong</msg_ok></stringlist></other>"
        "<Section><StringList><msg_ok>right</msg_ok></StringList></Section></root>");
    struct Case { const char *path; const char *expected; };
    const Case cases[] = {
        {"stringlist", "wrong"},          // a single name: first found, depth first
        {"section/stringlist", "right"},  // names of the parents narrow it down
        {"/section/stringlist/", "right"},
    };
    for (const Case &c : cases) {
        TResString t;
        ASSERT_TRUE(t.ReadXMLFile(file, QString::fromUtf8(c.path))) << c.path;
        EXPECT_EQ(t.GetString(QStringLiteral("msg_ok")), QString::fromUtf8(c.expected)) << c.path;
    }
}

// Machine-bound entries of the program's file and of the configuration's
// list read as their plain text on their computer, as the program loads
// both at start-up and at every launch.
TEST(ResStringLoading, MachineBoundEntriesAreDeciphered)
{
    // Values are enciphered for the property the provider returns, so it has to be set before the
    // first write.
    SetMachinePropertyProvider([] { return QStringLiteral("1A2B3C4D"); });
    const std::optional<MachineBoundValue> fileValue = WriteMachineBoundValue(QStringLiteral("Kennwort"));
    const std::optional<MachineBoundValue> confValue = WriteMachineBoundValue(QStringLiteral("Geheim"));
    ASSERT_TRUE(fileValue && confValue);
    // Builds an entry as a configuration holds it. All three texts go in with one arg call, so a
    // percent sign inside one is not taken for a place marker.
    const auto element = [](const char *tag, const MachineBoundValue &v) {
        return QStringLiteral("<%1 crypttype=\"Computer\" cryptcheck=\"%2\">%3</%1>")
            .arg(QString::fromLatin1(tag), QString::number(v.check), v.cipherText)
            .toUtf8();
    };
    test::ScratchDir dir;
    dir.write(QStringLiteral("globalstr.scfg"),
              "<texts>" + element("res_secret", *fileValue) + "<plain>p</plain></texts>");
    xml::Document conf;
    ASSERT_TRUE(xml::Parse(conf, ("<stringlist>" + element("conf_secret", *confValue) + "</stringlist>")
                                     .toStdString()));
    TResString t;
    LoadProgramStrings(t, dir.path(), xml::Root(conf));
    EXPECT_EQ(t.GetString(QStringLiteral("res_secret")), QStringLiteral("Kennwort"));
    EXPECT_EQ(t.GetString(QStringLiteral("conf_secret")), QStringLiteral("Geheim"));
    EXPECT_EQ(t.GetString(QStringLiteral("plain")), QStringLiteral("p"));

    // On another computer the entries read as empty, never as cipher text.
    SetMachinePropertyProvider([] { return QStringLiteral("0BADF00D"); });
    LoadProgramStrings(t, dir.path(), xml::Root(conf));
    // The reload starts from the built-ins, so Kennwort and Geheim from the first load cannot
    // linger; what shows here is the entry that could not be deciphered.
    EXPECT_EQ(t.GetString(QStringLiteral("res_secret")), QString());
    EXPECT_EQ(t.GetString(QStringLiteral("conf_secret")), QString());
    // The provider is shared by the whole test program, so the made-up one is taken out for the
    // tests that follow.
    SetMachinePropertyProvider({});
}

TEST(ResStringDump, RoundTripKeepsEveryPairAndItsOrder)
{
    test::ScratchDir dir;
    TResString t = builtins();
    // An XML parser turns a literal carriage return, alone or before a line feed, into a line
    // feed. These texts survive only if the dump escapes the return, which is why no raw one may
    // appear in its bytes below.
    t.Add(QStringLiteral("crlf"), QStringLiteral("one\r\ntwo\r\n"));
    t.Add(QStringLiteral("lone_cr"), QStringLiteral("a\rb"));
    t.Add(QStringLiteral("lf"), QStringLiteral("a\nb"));
    // Holds what could end a tag, an attribute, an entity or a CDATA section early.
    t.Add(QStringLiteral("markup"), QStringLiteral("<p a=\"1\">&amp; ]]> 'x'</p>"));
    t.Add(QStringLiteral("spaces"), QStringLiteral("  padded\t "));
    t.Add(QStringLiteral("unicode"), QStringLiteral("Grüße, Ελληνικά, \U0001F600"));
    t.Add(QStringLiteral("empty"), QString());
    t.Add(QStringLiteral("Mixed.Case-Tag_1"), QStringLiteral("kept"));

    const QString dump = dir.file(QStringLiteral("dump.scfg"));
    ASSERT_TRUE(t.DumpXMLFile(dump));
    const QByteArray bytes = readAll(dump);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    EXPECT_TRUE(bytes.contains("<stringlist>\n  <msg_about>About this program...</msg_about>\n"));
    EXPECT_FALSE(bytes.contains('\r'));

    TResString back;
    ASSERT_TRUE(back.ReadXMLFile(dump));
    EXPECT_EQ(back.count(), t.count());
    for (const char *tag : {"crlf", "lone_cr", "lf", "markup", "spaces", "unicode", "empty",
                            "mixed.case-tag_1", "msg_sipinfocon", "res_uprun"})
        EXPECT_EQ(back.GetString(QString::fromUtf8(tag)), t.GetString(QString::fromUtf8(tag))) << tag;

    // Same pairs in the same order: the second dump is byte for byte the first.
    const QString again = dir.file(QStringLiteral("again.scfg"));
    ASSERT_TRUE(back.DumpXMLFile(again));
    EXPECT_EQ(readAll(again), bytes);
}

TEST(ResStringDump, ReportsWhatCouldNotBeWritten)
{
    test::ScratchDir dir;
    TResString t;
    t.Add(QStringLiteral("good"), QStringLiteral("g"));
    t.Add(QStringLiteral("not a name"), QStringLiteral("x"));
    const QString dump = dir.file(QStringLiteral("partial.scfg"));
    // A tag with spaces cannot be an element name. The dump reports false but still writes the
    // entries it can, so the file holds good alone.
    EXPECT_FALSE(t.DumpXMLFile(dump));
    TResString back;
    ASSERT_TRUE(back.ReadXMLFile(dump));
    EXPECT_EQ(back.GetString(QStringLiteral("good")), QStringLiteral("g"));
    EXPECT_EQ(back.count(), 1);

    EXPECT_FALSE(t.DumpXMLFile(dir.file(QStringLiteral("no/such/folder/x.scfg"))));
}
