/*
 * Runs the command log against real files and reads back what it wrote. The fixture parses one XML
 * command; the tests hand it to LogCmd with a counter of their own, so that a line can be traced
 * to its call. Lines reach the file only between Open, or a Toggle that opens, and Close. For the
 * size limit and the full disk, linesOf reduces the file to a list of counters and gap marks, in
 * which a lost or reordered line shows. The last test checks the dialog made from a toggle result
 * and needs no file.
 */
#include "core/main/engine/cmdlog.h"

#include "support/smallfs.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

using namespace korvel;

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened and an empty one both give an empty array, so an isEmpty check
    // alone does not show that the file exists.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

mode_t fileMode(const QString &path)
{
    struct stat st{};
    // lstat reports on a link itself, not on its target. The 0 on failure cannot equal the 0600
    // that the tests expect.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

class CommandLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The line breaks and indentation are there to be dropped by the log. The literal is split
        // before "e" because a hex escape takes in every hex digit that follows it.
        ASSERT_TRUE(xml::Parse(m_doc, "<command type=\"intdriver\" id=\"7\">\n"
                                      "  <data><action>dump</action><text>Gr\xc3\xbc\xc3\x9f" "e</text></data>\n"
                                      "</command>"));
    }
    xml::Node command() const { return xml::Root(m_doc); }

    test::ScratchDir m_dir;
    xml::Document m_doc;
};

TEST_F(CommandLogTest, OneUnindentedLinePerCommand)
{
    CommandLog log(m_dir.path());
    ASSERT_TRUE(log.Open());
    log.LogCmd(command(), 12);
    log.LogCmd(xml::Node(), 13); // no node: nothing
    log.LogCmd(command(), 14);

    const QByteArray content = readFile(log.FileName());
    const QList<QByteArray> lines = content.split('\n');
    // Each line ends in CR LF, so splitting two lines at LF gives three parts, the last empty. The
    // CR stays on the line, which is why the pattern below ends in \r.
    ASSERT_EQ(lines.size(), 3) << content.toStdString();
    EXPECT_TRUE(lines[2].isEmpty());
    const QRegularExpression line(QStringLiteral(
        "^(\\d+) \\d\\d:[0-5]\\d:[0-5]\\d:\\d\\d\\d "
        "<command type=\"intdriver\" id=\"7\"><data><action>dump</action><text>Gr\u00fc\u00dfe</text></data></command>\\r$"));
    const auto first = line.match(QString::fromUtf8(lines[0]));
    const auto second = line.match(QString::fromUtf8(lines[1]));
    ASSERT_TRUE(first.hasMatch()) << lines[0].toStdString();
    ASSERT_TRUE(second.hasMatch()) << lines[1].toStdString();
    EXPECT_EQ(first.captured(1), QStringLiteral("12"));
    EXPECT_EQ(second.captured(1), QStringLiteral("14"));
}

TEST_F(CommandLogTest, ClosedLogWritesNothing)
{
    CommandLog log(m_dir.path());
    log.LogCmd(command(), 1);
    // The file name is known before Open, but neither the constructor nor LogCmd creates the file.
    EXPECT_FALSE(QFile::exists(log.FileName()));

    ASSERT_TRUE(log.Open());
    log.Close();
    log.LogCmd(command(), 2);
    EXPECT_TRUE(readFile(log.FileName()).isEmpty());
}

TEST_F(CommandLogTest, CreatedAnewForTheUserOnly)
{
    // A log left from an earlier run, readable by everyone.
    const QString path = m_dir.write(QStringLiteral("cmd.log"), "old line\r\n");
    // Set explicitly, so that the 0600 found later must come from Open and not from how the old
    // file was made.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);

    CommandLog log(m_dir.path());
    ASSERT_EQ(log.FileName(), path);
    ASSERT_TRUE(log.Open());
    EXPECT_EQ(fileMode(path), mode_t(0600));
    EXPECT_TRUE(readFile(path).isEmpty());

    // The first Open met an existing file; with the name removed, the second has to create one,
    // and the mode must be the same.
    QFile::remove(path);
    log.Close();
    ASSERT_TRUE(log.Open());
    EXPECT_EQ(fileMode(path), mode_t(0600));
}

TEST_F(CommandLogTest, DoesNotFollowALinkInItsPlace)
{
    const QString target = m_dir.write(QStringLiteral("elsewhere"), "keep me");
    ASSERT_TRUE(QFile::link(target, m_dir.file(QStringLiteral("cmd.log"))));
    CommandLog log(m_dir.path());
    // Open has to fail here: emptying the log through the link would wipe the target's "keep me".
    EXPECT_FALSE(log.Open());
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(readFile(target), QByteArray("keep me"));
}

TEST_F(CommandLogTest, ToggleSwitchesAndReports)
{
    CommandLog log(m_dir.path());
    EXPECT_EQ(log.Toggle(), CommandLog::ToggleResult::Opened);
    log.LogCmd(command(), 1);
    EXPECT_EQ(log.Toggle(), CommandLog::ToggleResult::Closed);
    EXPECT_FALSE(log.IsOpen());
    EXPECT_FALSE(readFile(log.FileName()).isEmpty());

    // Switched on again: the file is new and the earlier lines are gone.
    EXPECT_EQ(log.Toggle(), CommandLog::ToggleResult::Opened);
    EXPECT_TRUE(readFile(log.FileName()).isEmpty());
    log.Close();

    // The directory "missing" is never created, so the log cannot be created in it and must stay
    // closed.
    log.setConfPath(m_dir.file(QStringLiteral("missing")));
    EXPECT_EQ(log.Toggle(), CommandLog::ToggleResult::OpenFailed);
    EXPECT_FALSE(log.IsOpen());
}

// The counters of the log's command lines, in order; every other line must
// be a gap mark ("G<lost>") or a line a full disk cut ("cut", CR LF ended).
QStringList linesOf(const QByteArray &content)
{
    static const QRegularExpression line(QStringLiteral(
        "^(\\d+) \\d\\d:[0-5]\\d:[0-5]\\d:\\d\\d\\d <command type=\"intdriver\" id=\"7\">.*</command>$"));
    static const QRegularExpression gap(QStringLiteral("^--- (\\d+) lines not logged ---$"));
    QStringList counters;
    QList<QByteArray> lines = content.split('\n');
    // The LF that ends the last line leaves an empty part after it, which would otherwise count as
    // "cut".
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QByteArray &bytes : lines) {
        const QString text = QString::fromUtf8(bytes);
        // A wrong line end replaces the whole result with one text that equals no counter, so the
        // caller's comparison fails and can show the line.
        if (!text.endsWith('\r'))
            return {QStringLiteral("no CR LF: ") + text};
        if (const auto m = line.match(text.chopped(1)); m.hasMatch())
            counters << m.captured(1);
        else if (const auto g = gap.match(text.chopped(1)); g.hasMatch())
            counters << QStringLiteral("G") + g.captured(1);
        else
            counters << QStringLiteral("cut");
    }
    return counters;
}

TEST_F(CommandLogTest, PastItsSizeGoesOnInANewFileKeepingOneOlder)
{
    CommandLog log(m_dir.path());
    // A line with a two-digit counter takes 115 bytes: eight make 920, a ninth would pass 1000.
    // The 40 lines therefore need more than two files, and the oldest must be dropped.
    log.setMaxBytes(1000);
    ASSERT_TRUE(log.Open());
    for (int i = 1; i <= 40; ++i)
        log.LogCmd(command(), i);

    const QByteArray current = readFile(log.FileName());
    const QByteArray older = readFile(log.OlderFileName());
    EXPECT_LE(current.size(), 1000);
    EXPECT_LE(older.size(), 1000);
    EXPECT_GT(older.size(), 800) << "a file is full before the next begins";
    EXPECT_EQ(fileMode(log.OlderFileName()), mode_t(0600));
    // Hidden files are listed too, so that a stray third file of either kind fails the test.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"cmd.log", "cmd.log.1"}));
    // The two hold the newest lines without a gap, ending with the last.
    const QStringList counters = linesOf(older) + linesOf(current);
    ASSERT_FALSE(counters.isEmpty());
    EXPECT_EQ(counters.last(), QStringLiteral("40"));
    for (int i = 1; i < counters.size(); ++i)
        EXPECT_EQ(counters[i].toInt(), counters[i - 1].toInt() + 1) << counters.join(' ').toStdString();
}

TEST_F(CommandLogTest, AfterAFullDiskANewLineAndAMarkOfTheGap)
{
    test::SmallFileSystem disk(64);
    if (!disk.ok())
        GTEST_SKIP() << "no small file system to fill here: " << disk.why().toStdString();
    CommandLog log(disk.path());
    ASSERT_TRUE(log.Open());
    // Filled only after Open, so that the log file already exists. The 60 lines come to 6890
    // bytes, more than the 4096 left, so the later ones must fail.
    ASSERT_TRUE(disk.fillLeaving(4096));
    int counter = 0;
    // Lines until the page is full and a few beyond.
    for (; counter < 60; ++counter)
        log.LogCmd(command(), counter);
    ASSERT_TRUE(QFile::remove(disk.file(".filler")));
    // The first line to find room again; the mark of the gap has to come before it.
    log.LogCmd(command(), counter);
    log.LogCmd(command(), counter + 1);

    // Whole lines, the one the full disk cut, the mark, and the lines after.
    const QStringList counters = linesOf(readFile(log.FileName()));
    const qsizetype mark = counters.indexOf(QRegularExpression(QStringLiteral("G\\d+")));
    // The index is -1 without a mark, and 0 would leave nothing before it to read in the next
    // line.
    ASSERT_GT(mark, 0) << counters.join(' ').toStdString();
    const int whole = counters[mark - 1] == QStringLiteral("cut") ? int(mark) - 1 : int(mark);
    for (int i = 0; i < whole; ++i)
        EXPECT_EQ(counters[i], QString::number(i)) << counters.join(' ').toStdString();
    EXPECT_EQ(counters[mark], QStringLiteral("G%1").arg(60 - whole)) << "the cut line counts as lost";
    EXPECT_EQ(counters.mid(mark + 1), QStringList({"60", "61"}));
}

TEST(CommandLogDialog, TextsAndIcons)
{
    const struct
    {
        CommandLog::ToggleResult result;
        const char *content;
        DialogIcon icon;
    } cases[] = {
        {CommandLog::ToggleResult::Closed, "Cmd.log closed, Logging is off.", DialogIcon::Information},
        {CommandLog::ToggleResult::Opened, "Cmd.log created, Logging is on.", DialogIcon::Information},
        {CommandLog::ToggleResult::OpenFailed, "Could not create the cmd.log, Logging is off.",
         DialogIcon::Warning},
    };
    // Instruction and button are the same for each result; only the text and the icon depend on
    // it, with a warning for the failed open.
    for (const auto &c : cases) {
        const DialogRequest r = CommandLogToggleDialog(c.result);
        EXPECT_EQ(r.instruction, QStringLiteral("Command-Log"));
        EXPECT_EQ(r.content, QString::fromLatin1(c.content));
        EXPECT_EQ(r.icon, c.icon);
        EXPECT_EQ(r.buttons, QStringList{QStringLiteral("Ok")});
    }
}

} // namespace
