// getconfig, loadconfig and restart: the configuration sent to a device,
// packed or as XML, a new one read and checked while the old one keeps
// running, and the restart after the command that launches it.
#include "main/actionfixture.h"

#include "core/common/texthelpers.h"
#include "core/config/conffile.h"
#include "core/config/nodehelpers.h"

#include <QFile>

using namespace korvel;
using korvel::test::LaunchableConfig;

namespace {

class ConfigActions : public test::ActionTest
{
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        ASSERT_TRUE(launch(LaunchableConfig("<fromto><which>A</which></fromto>", {}, " name=\"A\"")));
    }

    std::string rootXml() const { return xml::ToXml(root()); }
    QString rootName() const { return xml::AttributeText(root(), "name"); }

    // The answer that getconfig queued first, or an empty node.
    xml::OwnedNode takeAnswer() { return m_form->TheCmdQueue->Pop(); }

    QString loadConfigCommand(const QString &children) const
    {
        return QStringLiteral("<command type=\"internal\"><action>loadconfig</action>") + children
               + QStringLiteral("</command>");
    }

    QByteArray dialogs() const
    {
        QFile f(m_dir.file(QStringLiteral("dialogs.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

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
    push("<command type=\"internal\"><action>setpause</action></command>");
    ASSERT_TRUE(run("<command type=\"internal\" fromid=\"4\"><action>getconfig</action></command>"));
    const xml::OwnedNode answer = takeAnswer();
    EXPECT_EQ(xml::ReadString(answer.node(), "device"), "4");
    const xml::Node data = xml::Child(answer.node(), "data");
    EXPECT_EQ(xml::ReadString(data, "type"), "configuration");
    EXPECT_EQ(xml::ToXml(xml::Child(data, "configuration")), rootXml());
    EXPECT_EQ(xml::ReadString(m_form->TheCmdQueue->Pop().node(), "action"), "setpause");

    ASSERT_TRUE(run("<command type=\"internal\" fromid=\"4\"><action>getconfig</action>"
                    "<compressed>True</compressed></command>"));
    const xml::OwnedNode packed = takeAnswer();
    const xml::Node packedData = xml::Child(packed.node(), "data");
    EXPECT_FALSE(xml::Child(packedData, "configuration"));
    EXPECT_EQ(DecompressNodeText(xml::Child(packedData, "xcfgdata")).toStdString(), rootXml());

    EXPECT_FALSE(runAction("getconfig", "")) << "nobody to answer";
    EXPECT_TRUE(m_form->TheCmdQueue->IsEmpty());
}

TEST_F(ConfigActions, PackedConfigurationComesBackTheSame)
{
    ASSERT_TRUE(runAction("setvar", "<id>saved</id><data>yes</data><global>True</global>"));
    ASSERT_TRUE(runAction("saveglobalvars", ""));
    ASSERT_TRUE(run("<command type=\"internal\" fromid=\"4\"><action>getconfig</action>"
                    "<compressed>True</compressed></command>"));
    const QString packed = xml::ReadString(xml::Child(takeAnswer().node(), "data"), "xcfgdata");
    ASSERT_FALSE(packed.isEmpty());
    const std::string before = rootXml();

    ASSERT_TRUE(run(loadConfigCommand(QStringLiteral("<compressed>True</compressed><data>") + packed
                                      + QStringLiteral("</data>"))
                        .toUtf8()));
    ASSERT_TRUE(m_form->fPendingConfiguration);
    EXPECT_EQ(xml::ToXml(xml::Root(*m_form->fPendingConfiguration)), before);
    EXPECT_EQ(GetFromToValue(xml::Root(*m_form->fPendingConfiguration), QStringLiteral("saved")), "yes");
    EXPECT_TRUE(m_form->fRestart);
    EXPECT_EQ(m_form->ProgOptions->ConfFile, PreloadedConfig);
    EXPECT_EQ(rootXml(), before) << "the running configuration stays until the restart";
}

TEST_F(ConfigActions, LoadConfigRefusesWhatCannotRunAndKeepsTheOldOne)
{
    const QString broken = m_dir.write(QStringLiteral("broken.qcfg"), "<configuration><objectlist>");
    const QString otherRoot = m_dir.write(QStringLiteral("other.qcfg"), "<menulist/>");
    const QString newer = m_dir.write(QStringLiteral("newer.qcfg"),
                                      LaunchableConfig({}, {}, " needsversion=\"999.0\""));
    const QString wrongExtension = m_dir.write(QStringLiteral("good.txt"), LaunchableConfig());
    const QString good = m_dir.write(QStringLiteral("good.qcfg"), LaunchableConfig());
    xml::Document notConfig;
    ASSERT_TRUE(xml::Parse(notConfig, "<other><x/></other>"));

    struct Case
    {
        const char *name;
        QString children;
    };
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
    const std::string before = rootXml();
    const QString confFile = m_form->ProgOptions->ConfFile;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(run(loadConfigCommand(c.children).toUtf8()));
        EXPECT_FALSE(m_form->fRestart);
        EXPECT_FALSE(m_form->fPendingConfiguration);
        EXPECT_EQ(m_form->ProgOptions->ConfFile, confFile);
        EXPECT_EQ(rootXml(), before);
    }
    EXPECT_TRUE(dialogs().isEmpty()) << "a refused configuration shows no dialog: " << dialogs().constData();
    EXPECT_TRUE(statusLog().contains(QStringLiteral("LOADCONFIG: refused")));
    EXPECT_TRUE(statusLog().contains(QStringLiteral(" INT: ERR ACT \"loadconfig\"")));
}

TEST_F(ConfigActions, LoadConfigByPathLaunchesTheFileAtTheRestart)
{
    const QString second = m_dir.write(QStringLiteral("second.qcfg"),
                                       LaunchableConfig("<fromto><which>B</which></fromto>", {}, " name=\"B\""));
    push(loadConfigCommand("<path type=\"absolute\">" + second + "</path>").toUtf8());
    ASSERT_TRUE(runLoop([this] { return rootName() == QLatin1String("B"); }))
        << qPrintable(statusLog());
    EXPECT_EQ(m_form->ProgOptions->ConfFile, second);
    EXPECT_EQ(FindVariable(QStringLiteral("which"), &m_form->gFromStr, &m_form->gToStr), "B");
    EXPECT_FALSE(m_form->fPendingConfiguration);
    EXPECT_TRUE(m_form->ConfigNodes->CheckNodes());
    EXPECT_TRUE(dialogs().isEmpty()) << dialogs().constData();
}

TEST_F(ConfigActions, LoadConfigFromDataLaunchesItAndARestartKeepsSavedGlobals)
{
    // The stop list of B marks the document, so that its second launch can
    // be told from its first; saved globals survive the restart from memory,
    // others do not.
    const QByteArray second = LaunchableConfig(
        "<stoplist><command type=\"internal\"><action>setmenudata</action><menu>m2</menu>"
        "<id>stopped</id><data>yes</data></command></stoplist>",
        {}, " name=\"B\"");
    const qsizetype start = second.indexOf("<configuration");
    push(loadConfigCommand("<data>" + QString::fromUtf8(second.mid(start)) + "</data>").toUtf8());

    bool restarted = false;
    ASSERT_TRUE(runLoop([&] {
        if (rootName() != QLatin1String("B"))
            return false;
        if (!restarted) {
            restarted = true;
            EXPECT_EQ(m_form->ProgOptions->ConfFile, PreloadedConfig);
            push("<command type=\"internal\"><action>setvar</action><id>kept</id><data>1</data>"
                 "<global>True</global></command>");
            push("<command type=\"internal\"><action>saveglobalvars</action></command>");
            push("<command type=\"internal\"><action>setvar</action><id>lost</id><data>1</data>"
                 "<global>True</global></command>");
            push("<command type=\"internal\"><action>restart</action></command>");
            return false;
        }
        return GetFromToValue(menu("m2"), QStringLiteral("stopped")) == QLatin1String("yes");
    })) << qPrintable(statusLog());
    EXPECT_EQ(FindVariable(QStringLiteral("kept"), &m_form->gFromStr, &m_form->gToStr), "1");
    EXPECT_FALSE(m_form->gFromStr.contains(QStringLiteral("%lost%")));
    EXPECT_TRUE(dialogs().isEmpty()) << dialogs().constData();
}

TEST_F(ConfigActions, RestartOnlyRequests)
{
    ASSERT_TRUE(runAction("restart", ""));
    EXPECT_TRUE(m_form->fRestart);
    EXPECT_EQ(rootName(), "A") << "nothing happens before the command has finished";
}
