// The program folder away from the build tree: a copy of build/bin, and the
// folder that `cmake --install` puts under a prefix. Each must find every
// library beside itself (no RUNPATH into the build tree, nothing missing
// while the build tree is hidden), and the program started from it must
// load and open every plug-in the folder holds, named in its configuration,
// while the build tree is hidden from it.
#include "input/pseudoport.h"
#include "input/xserver.h"
#include "main/korvelprocess.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QTcpServer>

#include <map>

using namespace korvel;
using namespace korvel::test;

namespace {

const QString kBuildDir = QStringLiteral(KORVEL_BUILD_DIR);

// The plug-ins we ship; each must be in the folder.
const QStringList kShippedPlugins = {"Clavo", "Cyclera", "Domelosoap", "Irvela", "Lumeret",
                                     "mouse", "Sonril",  "Talvos",     "Tastera"};

// The output of a command, with its exit code; -1 when it did not run.
struct Output
{
    int code = -1;
    QString text;
};

Output runCommand(const QString &program, const QStringList &args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    Output out;
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(10000);
        return out;
    }
    out.text = QString::fromLocal8Bit(process.readAll());
    out.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return out;
}

// A command line that runs `command` in a mount namespace of its own, where
// an empty file system lies over the build tree.
QStringList hidingBuildTree(const QStringList &command)
{
    return QStringList{"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                       "mount -t tmpfs -o size=1m,mode=0755 korvel-hidden \"$0\" && exec \"$@\"", kBuildDir}
           + command;
}

bool canHideBuildTree()
{
    return runCommand(QStringLiteral("unshare"), hidingBuildTree({QStringLiteral("/bin/true")})).code == 0;
}

bool isElf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("\x7f" "ELF");
}

QStringList elfFiles(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (isElf(path))
            out << path;
    }
    out.sort();
    return out;
}

void copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (QFileInfo(path).isDir())
            QDir().mkpath(target);
        else
            ASSERT_TRUE(QFile::copy(path, target)) << qPrintable(path);
    }
}

// Every shared object of the folder finds its neighbours beside itself: its
// RUNPATH names $ORIGIN only, and with the build tree hidden the loader
// finds every library it needs.
void expectSelfContained(const QString &folder)
{
    const QStringList files = elfFiles(folder);
    ASSERT_FALSE(files.isEmpty());
    for (const QString &file : files) {
        const Output dynamic = runCommand(QStringLiteral("readelf"), {QStringLiteral("-d"), file});
        ASSERT_EQ(dynamic.code, 0) << qPrintable(dynamic.text);
        for (const QString &line : dynamic.text.split(QLatin1Char('\n'))) {
            if (!line.contains(QLatin1String("(RUNPATH)")) && !line.contains(QLatin1String("(RPATH)")))
                continue;
            const QString paths = line.section(QLatin1Char('['), 1).section(QLatin1Char(']'), 0, 0);
            for (const QString &path : paths.split(QLatin1Char(':')))
                EXPECT_TRUE(path.startsWith(QLatin1String("$ORIGIN"))) << qPrintable(file + ": " + line);
        }
    }
    const Output loader = runCommand(QStringLiteral("unshare"),
                                     hidingBuildTree(QStringList{"/bin/sh", "-c", "for f; do echo \"== $f\"; ldd \"$f\"; done",
                                                                 "ldd"} + files));
    EXPECT_EQ(loader.code, 0) << qPrintable(loader.text);
    EXPECT_FALSE(loader.text.contains(QLatin1String("not found"))) << qPrintable(loader.text);
    EXPECT_FALSE(loader.text.contains(kBuildDir + QLatin1Char('/'))) << qPrintable(loader.text);
}

QStringList pluginsIn(const QString &folder)
{
    QStringList names;
    for (const QString &file : QDir(folder).entryList({QStringLiteral("*.zrd")}, QDir::Files, QDir::Name))
        names << file.chopped(4);
    return names;
}

class ProgramFolderRun : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ok());
        ASSERT_TRUE(irtrans.listen(QHostAddress::LocalHost, 0));
    }

    // Starts `program` (in or linked from `folder`) with the build tree
    // hidden, on a configuration that names every plug-in of the folder and
    // ends the program; expects a clean end.
    void runWithEveryPlugin(const QString &folder, const QString &program)
    {
        const QStringList plugins = pluginsIn(folder);
        for (const QString &name : kShippedPlugins)
            EXPECT_TRUE(plugins.contains(name)) << qPrintable(name);
        if (!canHideBuildTree())
            GTEST_SKIP() << "no mount namespace here to hide the build tree in";

        // The switch box and the infrared sampler share a pseudo-terminal with
        // modem lines, from a copy of the preload library outside the tree.
        QDir().mkpath(dir.file(QStringLiteral("modem")));
        setenv("KORVEL_MODEM_DIR", dir.file(QStringLiteral("modem")).toLocal8Bit().constData(), 1);
        PseudoPort port(folder.toStdString(), 1);
        const QString preload = dir.file(QStringLiteral("libkorvel_modemlines.so"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KORVEL_MODEMLINES), preload));
        for (const std::string &entry : ModemPreloadEnvironment()) {
            const size_t eq = entry.find('=');
            QString value = QString::fromStdString(entry.substr(eq + 1));
            value.replace(QStringLiteral(KORVEL_MODEMLINES), preload);
            korvel.setEnvironment(QString::fromStdString(entry.substr(0, eq)), value);
        }
        korvel.setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                              qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
        korvel.setEnvironment(QStringLiteral("DISPLAY"), QString::fromStdString(server.display()));

        const std::map<QString, QByteArray> settings = {
            {"Tastera", "<port>1</port><a32reset>0</a32reset>"},
            {"Irvela", "<port>1</port><timeout>1000</timeout>"},
            {"Talvos", "<audiodevice>null</audiodevice>"},
            {"Sonril", "<audiodevice>null</audiodevice>"},
            {"Lumeret", "<host>127.0.0.1</host><port>" + QByteArray::number(irtrans.serverPort()) + "</port>"},
        };
        QByteArray drivers;
        for (const QString &name : plugins) {
            const auto it = settings.find(name);
            drivers += "<driver name=\"" + name.toUtf8() + "\">" + (it != settings.end() ? it->second : QByteArray())
                       + "</driver>";
        }
        const QString config = dir.write(
            QStringLiteral("run.qcfg"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile><screen>"
            "<invisible>True</invisible></screen><driversettings>" + drivers + "</driversettings>"
            "<internaldriversettings/></user_profile><objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos>"
            "<xwidth>100</xwidth><ywidth>100</ywidth></object></objectlist><menulist><start>m1</start>"
            "<menu id=\"m1\"><entry type=\"object\" id=\"e1\"><ref>o1</ref></entry></menu></menulist>"
            "<firstcommandlist>" + command("shutdown") + "</firstcommandlist></configuration>\n");

        korvel.setProgram(QStringLiteral("unshare"));
        ASSERT_TRUE(korvel.run(hidingBuildTree({program, QStringLiteral("-c") + config})));
        EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
        for (const QJsonObject &dialog : korvel.dialogs())
            ADD_FAILURE() << qPrintable(dialog.value(QStringLiteral("content")).toString());
    }

    // Outside the build tree (the test runs without KORVEL_TEST_TMP).
    ScratchDir dir;
    PrivateXServer server;
    QTcpServer irtrans;  // the infrared server: a listening port is enough to open
    Korvel korvel{dir};
};

} // namespace

TEST_F(ProgramFolderRun, CopiedFolderRunsWithoutTheBuildTree)
{
    ASSERT_FALSE(dir.path().startsWith(kBuildDir + QLatin1Char('/')));
    const QString folder = dir.file(QStringLiteral("copy"));
    copyFolder(binDir(), folder);
    expectSelfContained(folder);
    runWithEveryPlugin(folder, folder + QStringLiteral("/Korvel"));
}

TEST_F(ProgramFolderRun, InstalledFolderRunsWithoutTheBuildTree)
{
    const QString prefix = dir.file(QStringLiteral("prefix"));
    const Output install = runCommand(QStringLiteral(KORVEL_CMAKE),
                                      {QStringLiteral("--install"), kBuildDir, QStringLiteral("--prefix"), prefix});
    ASSERT_EQ(install.code, 0) << qPrintable(install.text);

    const QString folder = prefix + QStringLiteral("/lib/korvel");
    const QStringList expected = {"Korvel",    "Prefora",  "Linquet",   "Vocamira",     "Hidra",    "libAuxilo.so",
                                  "libkorvelsoap.so", "startup.qcfg", "home.png", "kwu.wsdl", "kwu.html"};
    for (const QString &file : expected)
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + file)) << qPrintable(file);
    for (const QString &program : {QStringLiteral("Korvel"), QStringLiteral("Prefora")}) {
        const QFileInfo link(prefix + QStringLiteral("/bin/") + program.toLower());
        EXPECT_TRUE(link.isSymLink()) << qPrintable(link.filePath());
        EXPECT_EQ(link.canonicalFilePath(), QFileInfo(folder + QLatin1Char('/') + program).canonicalFilePath());
    }
    // The links are all that <prefix>/bin holds: one per program started by
    // hand (not the VoIP helper); no test fixture is installed.
    const QFileInfoList entries = QDir(prefix + QStringLiteral("/bin")).entryInfoList(QDir::Files | QDir::System,
                                                                                      QDir::Name);
    QStringList names;
    for (const QFileInfo &entry : entries) {
        EXPECT_TRUE(entry.isSymLink()) << qPrintable(entry.filePath());
        names << entry.fileName();
    }
    EXPECT_EQ(names, (QStringList{"hidra", "korvel", "linquet", "prefora", "vocamira"}));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/probe.zrd")));

    expectSelfContained(folder);
    runWithEveryPlugin(folder, prefix + QStringLiteral("/bin/korvel"));
}
