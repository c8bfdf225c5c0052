// getconfig, loadconfig and restart: the configuration sent to a device,
// packed or as XML, a new one read and checked while the old one keeps
// running, and the restart after the command that launches it.
#include "main/actionfixture.h"

#include "core/config/conffile.h"
#include "core/config/nodehelpers.h"

#include <QDir>
#include <QFileInfo>

using namespace korvel;
using korvel::test::LaunchableConfig;

namespace {

// Sends getconfig, loadconfig and restart to a running program and checks its answers and state.
// Each test starts from a launched configuration whose `which` value is A, so reading `which`
// later tells which configuration runs. An accepted loadconfig only leaves marks on the form: the
// pending configuration, the file name and the restart flag. Tests that call `run` look at these
// marks, while tests that `push` a command and call `runLoopUntil` follow it through the restart
// to the new configuration.
class ConfigActions : public test::ActionTest
{
protected:
    // This override hides the base version from the test framework, so the base is called by hand,
    // before anything is launched.
    void SetUp() override
    {
        ActionTest::SetUp();
        launch("<fromto><which>A</which></fromto>");
    }

    std::string rootXml() const { return xml::ToXml(root()); }
    QString which() const { return GetFromToValue(root(), QStringLiteral("which")); }

    // The answer queued first, or an empty node.
    xml::OwnedNode takeAnswer() { return form->TheCmdQueue->Pop(); }

    // The children are inserted as they are, without escaping, so callers pass finished XML.
    static QByteArray loadConfigCommand(const QString &children)
    {
        return "<command type=\"internal\"><action>loadconfig</action>" + children.toUtf8() + "</command>";
    }
};

// Packs the node under a holder element and returns the text found there. The bytes are a copy, so
// they outlive the local document. `EXPECT_TRUE` is used because the fatal checks of the test
// library cannot stand in a function that returns a value.
QByteArray packedText(xml::Node node)
{
    xml::Document doc;
    const xml::Node holder = doc.append_child("holder");
    EXPECT_TRUE(CompressNodeInto(node, holder));
    return xml::Text(holder).toUtf8();
}

} // namespace

TEST_F(ConfigActions, GetConfigAnswersFirstWithACopy)
{
    // Queued before the request, so that the answer has something to overtake. It is popped
    // further down to show that it was kept, which also leaves the queue empty for the packed
    // round.
    push("<command type=\"internal\"><action>setpause</action></command>");
    ASSERT_TRUE(run("<command type=\"internal\" fromid=\"4\"><action>getconfig</action></command>"));
    const xml::OwnedNode answer = takeAnswer();
    EXPECT_EQ(xml::ReadString(answer.node(), "device"), "4");
    const xml::Node data = xml::Child(answer.node(), "data");
    EXPECT_EQ(xml::ReadString(data, "type"), "configuration");
    EXPECT_EQ(xml::ToXml(xml::Child(data, "configuration")), rootXml());
    EXPECT_EQ(xml::ReadString(form->TheCmdQueue->Pop().node(), "action"), "setpause");

    ASSERT_TRUE(run("<command type=\"internal\" fromid=\"4\"><action>getconfig</action>"
                    "<compressed>True</compressed></command>"));
    const xml::OwnedNode packed = takeAnswer();
    const xml::Node packedData = xml::Child(packed.node(), "data");
    // The packed form takes the place of the plain element; it is not sent along with it.
    EXPECT_FALSE(xml::Child(packedData, "configuration"));
    EXPECT_EQ(DecompressNodeText(xml::Child(packedData, "xcfgdata")).toStdString(), rootXml());

    EXPECT_FALSE(runAction("getconfig", "")) << "nobody to answer";
    // The refused request left no answer behind, and both earlier ones have been taken out.
    EXPECT_TRUE(form->TheCmdQueue->IsEmpty());
}

TEST_F(ConfigActions, PackedConfigurationComesBackTheSame)
{
    // Puts a saved global into the configuration first, so that the round trip carries something
    // the launched file did not hold.
    ASSERT_TRUE(runAction("setvar", "<id>saved</id><data>yes</data><global>True</global>"));
    ASSERT_TRUE(runAction("saveglobalvars", ""));
    ASSERT_TRUE(run("<command type=\"internal\" fromid=\"4\"><action>getconfig</action>"
                    "<compressed>True</compressed></command>"));
    const QString packed = xml::ReadString(xml::Child(takeAnswer().node(), "data"), "xcfgdata");
    ASSERT_FALSE(packed.isEmpty());
    const std::string before = rootXml();

    ASSERT_TRUE(run(loadConfigCommand(QStringLiteral("<compressed>True</compressed><data>") + packed
                                      + QStringLiteral("</data>"))
                        ));
    // Stops the test here if nothing is pending, because the next lines dereference it.
    ASSERT_TRUE(form->fPendingConfiguration);
    EXPECT_EQ(xml::ToXml(xml::Root(*form->fPendingConfiguration)), before);
    EXPECT_EQ(GetFromToValue(xml::Root(*form->fPendingConfiguration), QStringLiteral("saved")), "yes");
    EXPECT_TRUE(form->fRestart);
    // There is no file to name for a configuration that came as data, so this marker stands in
    // place of a path.
    EXPECT_EQ(form->ProgOptions->ConfFile, PreloadedConfig);
    EXPECT_EQ(rootXml(), before) << "the running configuration stays until the restart";
}

TEST_F(ConfigActions, LoadConfigRefusesWhatCannotRunAndKeepsTheOldOne)
{
    const QString broken = m_dir.write(QStringLiteral("broken.qcfg"), "<configuration><objectlist>");
    const QString otherRoot = m_dir.write(QStringLiteral("other.qcfg"), "<menulist/>");
    const QString newer = m_dir.write(QStringLiteral("newer.qcfg"),
                                      LaunchableConfig("N", {}, " needsversion=\"999.0\""));
    const QString wrongExtension = m_dir.write(QStringLiteral("good.txt"), LaunchableConfig("T"));
    // A file that could be launched. The cases with an unknown path type and with an absolute path
    // given as relative point to it, so it is the kind of path that gets them refused, not the
    // file.
    const QString good = m_dir.write(QStringLiteral("good.qcfg"), LaunchableConfig("G"));
    xml::Document notConfig;
    ASSERT_TRUE(xml::Parse(notConfig, "<other><x/></other>"));

    struct Case
    {
        const char *name;
        QString children;
    };
    // The cases go from the path, through the content of a file, to data given in the command,
    // plain and packed. In "data without a start menu" the elements are there, but the start names
    // m9 and the only menu is m1.
    const std::vector<Case> cases = {
        {"nothing to load", QString()},
        {"relative path to a missing file", "<path type=\"relative\">missing.qcfg</path>"},
        {"absolute path to a missing file", "<path type=\"absolute\">" + m_dir.file("missing.qcfg") + "</path>"},
        {"unknown path type", "<path type=\"web\">" + good + "</path>"},
        {"relative path that is absolute", "<path type=\"relative\">" + good + "</path>"},
        {"malformed file", "<path type=\"absolute\">" + broken + "</path>"},
        {"file that is no configuration", "<path type=\"absolute\">" + otherRoot + "</path>"},
        {"file for a newer program", "<path type=\"absolute\">" + newer + "</path>"},
        {"file of an unknown kind", "<path type=\"absolute\">" + wrongExtension + "</path>"},
        {"data that is no configuration", "<data><other/></data>"},
        {"data for a newer program", "<data><configuration needsversion=\"999\"/></data>"},
        {"data without main elements", "<data><configuration><objectlist/></configuration></data>"},
        {"data without a start menu",
         "<data><configuration><user_profile/><objectlist/><menulist><start>m9</start>"
         "<menu id=\"m1\"/></menulist></configuration></data>"},
        {"packed data that is no base64", "<compressed>True</compressed><data>!!!</data>"},
        {"packed data that is no zlib", "<compressed>True</compressed><data>aGVsbG8gd29ybGQ=</data>"},
        {"packed data that is no configuration",
         "<compressed>True</compressed><data>" + QString::fromUtf8(packedText(xml::Root(notConfig))) + "</data>"},
    };
    // Taken once before the loop. All cases run against the same form, so each is compared with
    // the state before the first one, and a change left by any of them would show.
    const std::string before = rootXml();
    const QString confFile = form->ProgOptions->ConfFile;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(run(loadConfigCommand(c.children)));
        EXPECT_FALSE(form->fRestart);
        EXPECT_FALSE(form->fPendingConfiguration);
        EXPECT_EQ(form->ProgOptions->ConfFile, confFile);
        EXPECT_EQ(rootXml(), before);
    }
    EXPECT_TRUE(dialogs().isEmpty()) << "a refused configuration shows no dialog: " << dialogs().constData();
    EXPECT_TRUE(statusText().contains(QStringLiteral("LOADCONFIG: refused")));
    // One error line for each case: none is refused silently, and none is reported twice.
    EXPECT_EQ(countStatus(QStringLiteral(" INT: ERR ACT \"loadconfig\"")), int(cases.size()));
}

TEST_F(ConfigActions, LoadConfigByPathLaunchesTheFileAtTheRestart)
{
    const QString second = m_dir.write(QStringLiteral("second.qcfg"), LaunchableConfig("B"));
    // Pushed rather than run directly, so that the loop carries out the command and then the
    // restart it asks for.
    push(loadConfigCommand("<path type=\"absolute\">" + second + "</path>"));
    ASSERT_TRUE(runLoopUntil([this] { return which() == QLatin1String("B"); })) << qPrintable(statusText());
    EXPECT_EQ(form->ProgOptions->ConfFile, second);
    EXPECT_EQ(globalVar("which"), "B");
    // The launch has used up the pending configuration; otherwise a later restart would find it
    // again.
    EXPECT_FALSE(form->fPendingConfiguration);
    EXPECT_TRUE(form->ConfigNodes->CheckNodes());
    EXPECT_TRUE(dialogs().isEmpty()) << dialogs().constData();
}

TEST_F(ConfigActions, LoadConfigByRelativePathPutsTheConfigurationFolderBeforeIt)
{
    const QString parent = m_dir.write(QStringLiteral("parent.qcfg"), LaunchableConfig("P"));
    ASSERT_TRUE(QDir().mkpath(m_dir.file(QStringLiteral("sub"))));
    m_dir.write(QStringLiteral("sub/here.qcfg"), LaunchableConfig("H"));
    // Ends in a slash, because the relative path is put straight behind it.
    form->ProgOptions->ConfPath = QFileInfo(parent).absolutePath() + QStringLiteral("/sub/");

    EXPECT_TRUE(run(loadConfigCommand("<path type=\"relative\">here.qcfg</path>")));
    EXPECT_EQ(form->ProgOptions->ConfFile, QFileInfo(parent).absolutePath() + QStringLiteral("/sub/here.qcfg"));
    // No loop runs here to carry out the restart, so both marks are cleared by hand. Left in
    // place, they would make the next load look accepted whatever it did.
    form->fRestart = false;
    form->fPendingConfiguration.reset();

    // Climbing out is no more than an absolute path may do.
    EXPECT_TRUE(run(loadConfigCommand("<path type=\"relative\">..\\parent.qcfg</path>")));
    EXPECT_EQ(form->ProgOptions->ConfFile, parent);
    form->fRestart = false;
    form->fPendingConfiguration.reset();

    // The message names the path after the `..` has been worked out: sub/../missing.qcfg is
    // reported as missing.qcfg in the parent folder.
    EXPECT_FALSE(run(loadConfigCommand("<path type=\"relative\">../missing.qcfg</path>")));
    EXPECT_EQ(countStatus(QStringLiteral("LOADCONFIG: refused: no such file: ")
                          + QFileInfo(parent).absolutePath() + QStringLiteral("/missing.qcfg")),
              1)
        << qPrintable(statusText());
}

TEST_F(ConfigActions, LoadConfigFromDataLaunchesItAndARestartKeepsSavedGlobals)
{
    // The stop list of B marks the document, so that its second launch can
    // be told from its first; saved globals survive the restart from memory,
    // others do not.
    const QByteArray second = LaunchableConfig(
        "B", "<stoplist><command type=\"internal\"><action>setmenudata</action><menu>m2</menu>"
             "<id>stopped</id><data>yes</data></command></stoplist>");
    push(loadConfigCommand("<data>" + QString::fromUtf8(second) + "</data>"));

    // The loop asks the lambda again and again, and this flag makes sure that the commands are
    // pushed only once, when B is first seen running.
    bool restarted = false;
    ASSERT_TRUE(runLoopUntil([&] {
        if (which() != QLatin1String("B"))
            return false;
        if (!restarted) {
            restarted = true;
            EXPECT_EQ(form->ProgOptions->ConfFile, PreloadedConfig);
            // The order matters: `kept` is set before the globals are saved and `lost` after it,
            // so only the first is in what the restart brings back.
            push("<command type=\"internal\"><action>setvar</action><id>kept</id><data>1</data>"
                 "<global>True</global></command>");
            push("<command type=\"internal\"><action>saveglobalvars</action></command>");
            push("<command type=\"internal\"><action>setvar</action><id>lost</id><data>1</data>"
                 "<global>True</global></command>");
            push("<command type=\"internal\"><action>restart</action></command>");
            return false;
        }
        // `which` is B in both launches, so it cannot show that the restart took place. The mark
        // set by the stop list can.
        return GetFromToValue(menu("m2"), QStringLiteral("stopped")) == QLatin1String("yes");
    })) << qPrintable(statusText());
    EXPECT_EQ(globalVar("kept"), "1");
    EXPECT_EQ(globalVar("lost"), "<unset>");
    EXPECT_TRUE(dialogs().isEmpty()) << dialogs().constData();
}

TEST_F(ConfigActions, RestartOnlyRequests)
{
    // Run directly, without the loop, so only the request for a restart is seen and A is still the
    // running configuration.
    ASSERT_TRUE(runAction("restart", ""));
    EXPECT_TRUE(form->fRestart);
    EXPECT_EQ(which(), "A") << "nothing happens before the command has finished";
}
