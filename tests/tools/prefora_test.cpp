// The difference-configuration editor: command line, the parameter tree,
// edits of plain and machine-bound values, and files that the program
// reads back after saving.
#include "core/common/machinebound.h"
#include "core/config/conffile.h"
#include "core/config/confload.h"
#include "support/testsupport.h"
#include "tools/prefora/dcfgoptions.h"
#include "tools/prefora/dcfgtree.h"
#include "tools/prefora/mainprefora.h"
#include "preforafixture.h"

#include <QFile>
#include <QStandardItemModel>

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::prefora;

namespace {

// The tests cover three layers: command line parsing, the parameter tree with edits applied
// straight to XML elements, and the main window over files in a scratch folder. BuildParamTree
// turns a parsed document into items that hold handles into it, and ApplyEdit writes through such
// a handle, so the document has to outlive both. The window tests set texts in the tree's model
// and then read the file again. Machine-bound values are written and read under a fixed machine
// property, which has to be set before the first value is made.
struct ArgsCase
{
    QStringList args;
    // Empty when the arguments name no file.
    QString file;
    bool specialView;
    // Expected only when -s comes after the last file: "a.dcfg -s" asks, while "-s a.dcfg" takes
    // the file.
    bool ask;
};

class PreforaArgs : public ::testing::TestWithParam<ArgsCase>
{
};

TEST_P(PreforaArgs, LastFileWinsAndOptionsStartWithDash)
{
    const ArgsCase &c = GetParam();
    const PreforaOptions o = ParsePreforaArgs(c.args);
    EXPECT_EQ(o.file, c.file);
    EXPECT_EQ(o.specialView, c.specialView);
    EXPECT_EQ(o.askForFile, c.ask);
}

// A file may be glued to -c, and a bare -c changes nothing. The options work in either case, as -C
// and -SpecialView show. Whole words count: -specialviewx switches on neither the special view nor
// the question of -s. Unknown options such as -x are passed over, and an absolute path is a file
// because it does not start with a dash.
INSTANTIATE_TEST_SUITE_P(
    Table, PreforaArgs,
    ::testing::Values(
        ArgsCase{{"first.dcfg", "-cother.dcfg"}, "other.dcfg", false, false},
        ArgsCase{{"-c"}, "", false, false},
        ArgsCase{{"-CBig.dcfg", "-SpecialView"}, "Big.dcfg", true, false},
        ArgsCase{{"-S", "-x", "/abs/path.dcfg"}, "/abs/path.dcfg", false, false},
        ArgsCase{{"a.dcfg", "-s"}, "a.dcfg", false, true},
        ArgsCase{{"-s", "a.dcfg"}, "a.dcfg", false, false},
        ArgsCase{{"-specialviewx"}, "", false, false},
        ArgsCase{{"a.dcfg", "-other", "b.dcfg"}, "b.dcfg", false, false}));

// Looks an item up by caption, depth first.
const ParamItem *find(const std::vector<ParamItem> &items, const QString &caption)
{
    for (const ParamItem &item : items) {
        // An item is compared before its children, so a group wins over a parameter of the same
        // caption inside it. The pointer leads into the caller's vector and is good only as long
        // as that lives.
        if (item.caption == caption)
            return &item;
        if (const ParamItem *sub = find(item.children, caption))
            return sub;
    }
    return nullptr;
}

// The settings group mixes four parameters that can be shown with four that cannot: a number that
// is none, a Boolean that is none, the type hide and an unknown type. The plain branch has no
// vtype at any depth, and the two drivers differ in how they treat their id.
constexpr char kTree[] = R"(<?xml version="1.0"?>
<configuration>
  <!-- kept -->
  <settings>
    <fullscreen vtype="bool">T</fullscreen>
    <delay vtype="num">250</delay>
    <broken vtype="num">abc</broken>
    <flag vtype="bool">maybe</flag>
    <mode vtype="list" vprops="one|two|three">two</mode>
    <title vtype="string"></title>
    <secret vtype="hide">x</secret>
    <odd vtype="color">red</odd>
  </settings>
  <plain><deeper><none>1</none></deeper></plain>
  <driver id="d1" caption="Phone"><user vtype="string">bob</user></driver>
  <driver id="d2" caption="Modem" hideid="false"><port vtype="num">3</port></driver>
</configuration>)";

TEST(PreforaTree, ItemsGroupsAndHiddenElements)
{
    xml::Document doc;
    ASSERT_TRUE(xml::Parse(doc, kTree));
    const std::vector<ParamItem> items = BuildParamTree(doc, false);

    ASSERT_EQ(items.size(), 3u) << "the group without vtype below it is left out";
    const ParamItem &settings = items[0];
    EXPECT_EQ(settings.kind, ParamKind::Group);
    // Captions and values are gathered into one list, so a missing, extra or misplaced item fails
    // a single comparison that prints everything.
    std::vector<std::pair<QString, QString>> shown;
    for (const ParamItem &i : settings.children)
        shown.emplace_back(i.caption, i.shownValue);
    // T is shown in its long form as true, and the empty title as a placeholder, so that the user
    // sees there is a value to edit.
    const std::vector<std::pair<QString, QString>> expected{
        {"fullscreen", "true"}, {"delay", "250"}, {"mode", "two"}, {"title", "-- empty --"}};
    EXPECT_EQ(shown, expected) << "bad numbers, bad Booleans, hide and unknown types give no item";
    EXPECT_EQ(find(items, "mode")->choices, QStringList({"one", "two", "three"}));
    // An element with a caption hides its id unless hideid says otherwise: d1 shows only Phone,
    // while hideid="false" on the other gives Modem: d2.
    EXPECT_EQ(items[1].caption, "Phone");
    EXPECT_EQ(items[2].caption, "Modem: d2");
}

TEST(PreforaTree, NoVtypeGivesEmptyTree)
{
    xml::Document doc;
    ASSERT_TRUE(xml::Parse(doc, "<configuration><a><b>1</b></a><c/></configuration>"));
    EXPECT_TRUE(BuildParamTree(doc, false).empty());
}

TEST(PreforaTree, NodeCaptionTable)
{
    // A filled caption replaces the element's name and hides the id. Without one, the name
    // attribute follows, or the id if there is no name. hideid overrides this both ways: no brings
    // the id back beside a caption, yes removes it where it would show. An empty caption counts as
    // none.
    struct Case
    {
        const char *xml;
        const char *caption;
    } cases[] = {
        {"<e/>", "e"},
        {"<e id='7'/>", "e: 7"},
        {"<e id='7' name='n'/>", "e: n"},
        {"<e caption='C' id='7'/>", "C"},
        {"<e caption='C' hideid='no' id='7'/>", "C: 7"},
        {"<e hideid='yes' id='7'/>", "e"},
        {"<e caption='' id='7'/>", "e: 7"},
    };
    for (const Case &c : cases) {
        xml::Document doc;
        ASSERT_TRUE(xml::Parse(doc, c.xml));
        EXPECT_EQ(NodeCaption(xml::Root(doc)), QString::fromUtf8(c.caption)) << c.xml;
    }
}

TEST(PreforaTree, BoolSwitchWritesFalse)
{
    xml::Document doc;
    ASSERT_TRUE(xml::Parse(doc, kTree));
    // The items are a temporary that ends with this statement. The node handle is copied out
    // before that and stays good because doc owns the element.
    xml::Node element = find(BuildParamTree(doc, false), "fullscreen")->element;
    EXPECT_EQ(ApplyEdit(element, "false"), EditResult::Changed);
    EXPECT_EQ(xml::Text(element), "false");
    // The placeholder shown for an empty value also works as input: typing it clears the element
    // instead of storing the words.
    EXPECT_EQ(ApplyEdit(element, "-- empty --"), EditResult::Changed);
    EXPECT_EQ(xml::Text(element), "");
}

class PreforaMachineBound : public ::testing::Test
{
protected:
    // Encrypting and decrypting have to see the same machine, so the property is fixed before a
    // test writes its first value.
    void SetUp() override { SetMachinePropertyProvider([] { return QStringLiteral("1A2B3C4D"); }); }
    void TearDown() override { SetMachinePropertyProvider({}); }

    void load(const MachineBoundValue &value)
    {
        // The cipher text is filled in last, so no later replacement can touch a percent sign in
        // it.
        const QString text = QStringLiteral(
            "<configuration><sip><password vtype='string' crypttype='computer' cryptcheck='%1'>%2"
            "</password></sip></configuration>").arg(value.check).arg(value.cipherText);
        ASSERT_TRUE(xml::Parse(doc, text.toStdString()));
        // The first child of the root is sip, and its first child is password.
        element = xml::Root(doc).first_child().first_child();
    }

    // Owns the nodes; element below is only a handle into it.
    xml::Document doc;
    xml::Node element;
};

TEST_F(PreforaMachineBound, KeptReplacedAndEmptied)
{
    const MachineBoundValue original = *WriteMachineBoundValue("geheim");
    load(original);
    // The normal view never reveals the text, while the special view decrypts it, which works here
    // because the machine is the one that wrote it.
    EXPECT_EQ(find(BuildParamTree(doc, false), "password")->shownValue, "-- crypted --");
    EXPECT_EQ(find(BuildParamTree(doc, true), "password")->shownValue, "geheim");

    // The placeholder in any letter case means the user left the value alone. Taken as a new
    // value, it would replace the secret with the encrypted placeholder.
    EXPECT_EQ(ApplyEdit(element, "-- CRYPTED --"), EditResult::Unchanged);
    EXPECT_EQ(xml::Text(element), original.cipherText);

    EXPECT_EQ(ApplyEdit(element, QString::fromUtf8("neu\xc3\xa4")), EditResult::Changed);
    EXPECT_NE(xml::Text(element), original.cipherText);
    // Reading needs cipher text and check value together, so this also shows that the edit renewed
    // the attribute.
    EXPECT_EQ(ReadMachineBoundValue(xml::Text(element), xml::AttributeText(element, "cryptcheck")),
              QString::fromUtf8("neu\xc3\xa4"));

    EXPECT_EQ(ApplyEdit(element, "-- empty --"), EditResult::Changed);
    EXPECT_EQ(xml::Text(element), "");
    // An emptied value keeps a valid check value, the one of the empty string, although no cipher
    // text is left.
    EXPECT_EQ(xml::AttributeText(element, "cryptcheck"), QString::number(TextChecksum(QString())));
}

TEST_F(PreforaMachineBound, SpecialViewOnAnotherComputerShowsUncheckedText)
{
    load(*WriteMachineBoundValue("geheim"));
    // The value was encrypted under the fixture's property and is now read under another, as after
    // copying the file to a second computer.
    SetMachinePropertyProvider([] { return QStringLiteral("99999999"); });
    const QString shown = find(BuildParamTree(doc, true), "password")->shownValue;
    EXPECT_NE(shown, "geheim");
    EXPECT_NE(shown, "-- crypted --");
}

TEST_F(PreforaMachineBound, OverlongValueIsRefusedAndKeepsTheOldOne)
{
    const MachineBoundValue original = *WriteMachineBoundValue("x");
    load(original);
    // The limit itself is still accepted and one byte more is refused. Each letter a is one byte,
    // so characters and bytes agree here.
    EXPECT_EQ(ApplyEdit(element, QString(kMaxMachineBoundBytes, 'a')), EditResult::Changed);
    EXPECT_EQ(ApplyEdit(element, QString(kMaxMachineBoundBytes + 1, 'a')), EditResult::TooLong);
    // The cipher text takes two characters per byte, so this length is that of the accepted value:
    // the refused edit did not replace it.
    EXPECT_EQ(xml::Text(element).size(), 2 * kMaxMachineBoundBytes);
}

// The main window over files.
class PreforaWindow : public test::PreforaFixture
{
protected:
    QStandardItem *valueOf(QStandardItemModel *model, const QString &caption)
    {
        // Searches the caption column through all levels and stops at the first hit; the value
        // sits beside it in column 1.
        const QModelIndexList hits = model->match(model->index(0, 0), Qt::DisplayRole, caption, 1,
                                                  Qt::MatchExactly | Qt::MatchRecursive);
        if (hits.isEmpty())
            return nullptr;
        const QModelIndex name = hits.first();
        return model->itemFromIndex(name.siblingAtColumn(1));
    }
};

TEST_F(PreforaWindow, NoFileInTheFolderEndsWithItsMessage)
{
    // The bare -c does not take the next argument, so missing.dcfg counts as an ordinary file
    // name. It does not exist, and the empty folder offers no other.
    TMainPrefora window(ParsePreforaArgs({"-c", "missing.dcfg"}), m_dir.path());
    EXPECT_FALSE(window.Start());
    EXPECT_TRUE(dialogs().contains("No dcfg found!"));
}

TEST_F(PreforaWindow, DamagedFileEndsWithItsMessage)
{
    const QString file = m_dir.write("bad.dcfg", "<configuration><a>");
    TMainPrefora window(ParsePreforaArgs({file}), m_dir.path());
    EXPECT_FALSE(window.Start());
    EXPECT_TRUE(dialogs().contains("Could not load dcfg"));
}

TEST_F(PreforaWindow, SingleFileOfTheFolderIsTaken)
{
    m_dir.write("only.dcfg", "<configuration/>");
    // The named file does not exist, so the window falls back to the only one in the folder.
    TMainPrefora window(ParsePreforaArgs({"nothere.dcfg"}), m_dir.path());
    ASSERT_TRUE(window.Start());
    EXPECT_TRUE(window.FileName().endsWith("/only.dcfg"));
    EXPECT_EQ(window.model()->rowCount(), 0);
}

TEST_F(PreforaWindow, SavedFileKeepsCommentsAndReadsBackInTheProgram)
{
    const MachineBoundValue secret = *WriteMachineBoundValue("old");
    // The main configuration holds other values than the edits below will save, so the reader's
    // result shows where each value came from.
    m_dir.write("demo.qcfg",
                "<configuration><settings><fullscreen>F</fullscreen><delay>1</delay></settings>"
                "<sip><password/></sip></configuration>");
    const QString dcfg = m_dir.write(
        "demo.dcfg",
        QStringLiteral("<configuration>\n<!-- set up by the installer -->\n<settings>"
                       "<fullscreen vtype='bool'>T</fullscreen><delay vtype='num'>250</delay></settings>"
                       "<sip><password vtype='string' crypttype='computer' cryptcheck='%1'>%2</password>"
                       "</sip></configuration>").arg(secret.check).arg(secret.cipherText).toUtf8());

    TMainPrefora window(ParsePreforaArgs({"-c" + dcfg}), m_dir.path());
    ASSERT_TRUE(window.Start());
    QStandardItem *fullscreen = valueOf(window.model(), "fullscreen");
    ASSERT_NE(fullscreen, nullptr);
    EXPECT_EQ(fullscreen->text(), "true");
    // Setting the item's text stands in for a finished edit; the window takes it over into the
    // document and marks itself changed.
    fullscreen->setText("false");
    valueOf(window.model(), "delay")->setText("300");
    valueOf(window.model(), "password")->setText("new secret");
    EXPECT_TRUE(window.Changed());
    ASSERT_TRUE(window.Save());

    QFile saved(dcfg);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("<!-- set up by the installer -->"));

    xml::Document config;
    ConfReadContext context;
    context.appPath = m_dir.path() + "/";
    // Only the main file is named here. The delay of 300 is in neither file as first written,
    // which had 1 and 250, so it has to come from the saved difference file beside it.
    context.confFile = m_dir.file("demo.qcfg");
    ASSERT_TRUE(ReadConfFile(config, context));
    const xml::Node root = xml::Root(config);
    // The default is true, so a value that is missing fails as well as one that stayed T.
    EXPECT_FALSE(xml::ReadBool(xml::Child(root, "settings"), "fullscreen", true));
    EXPECT_EQ(xml::ReadInteger(xml::Child(root, "settings"), "delay"), 300);
    const xml::Node password = xml::Child(xml::Child(root, "sip"), "password");
    EXPECT_EQ(ReadMachineBoundValue(xml::Text(password), xml::AttributeText(password, "cryptcheck")),
              "new secret");
}

TEST_F(PreforaWindow, UnsavedChangesAskBeforeClosing)
{
    const QString dcfg = m_dir.write("a.dcfg", "<configuration><x vtype='num'>1</x></configuration>");
    TMainPrefora window(ParsePreforaArgs({dcfg}), m_dir.path());
    ASSERT_TRUE(window.Start());
    window.show();
    valueOf(window.model(), "x")->setText("2");

    qputenv("KORVEL_DIALOG_ANSWER", "1");   // "Go back to the program"
    // A refused close makes QWidget::close return false and the window lives on, which the second
    // attempt below needs.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(dialogs().contains("Discard changes?"));
    qputenv("KORVEL_DIALOG_ANSWER", "0");
    EXPECT_TRUE(window.close());

    QFile f(dcfg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains(">1<")) << "closing without saving leaves the file";
}

} // namespace
