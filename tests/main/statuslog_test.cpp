/*
 * Exercises a status log that keeps four numbered panel texts and a UTF-8 memory log of
 * time-stamped lines, and that can dump the memory log to a file. Texts enter through AddStatus on
 * a StatusLog or, after InstallStatusSink, through the free function of the same name; the tests
 * then read back panels, memory log, dump files and dialog requests. Tests that write dumps first
 * point setAppPath at a scratch folder, or at a missing folder inside it to force a failure.
 * Several checks slice lines at fixed offsets: 12 bytes of time, a TAB, the text, then CR LF.
 */
#include "core/common/status.h"
#include "core/main/window/statuslog.h"

#include "support/otheruser.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace korvel;

namespace {

// Matches 13 characters, the 12 of the time plus the TAB, which is why the tests find a line's
// text at offset 13.
const QRegularExpression kLine(QStringLiteral("^\\d\\d:[0-5]\\d:[0-5]\\d:\\d\\d\\d\\t"));

// Runs the event loop until `done` holds or `ms` have passed.
template<typename Pred>
bool waitUntil(Pred done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met by the last round of events counts even
    // when the deadline has passed.
    return done();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so comparing it with a log that has lines
    // fails.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lines of the memory log, each with its CR LF.
QList<QByteArray> logLines(const QByteArray &log)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < log.size()) {
        const qsizetype end = log.indexOf("\r\n", start);
        // A rest without CR LF still becomes an entry: "a\r\nb" gives "a\r\n" and "b". An
        // incomplete last line therefore shows up in the callers' checks and is not lost.
        if (end < 0) {
            lines << log.mid(start);
            break;
        }
        lines << log.mid(start, end + 2 - start);
        start = end + 2;
    }
    return lines;
}

TEST(StatusLog, PanelsShiftRightAndCountLines)
{
    StatusLog log;
    int changed = 0;
    QObject::connect(&log, &StatusLog::panelsChanged, [&changed] { ++changed; });
    for (const char *text : {"zero", "one", "two", "three"})
        log.AddStatus(QString::fromLatin1(text));
    // The newest text is in panel 0, and its number is the counter before the line was added, so
    // four lines carry 0 to 3 while counter() is 4.
    EXPECT_EQ(log.panelTexts(),
              QStringList({QStringLiteral("3 three"), QStringLiteral("2 two"), QStringLiteral("1 one"),
                           QStringLiteral("0 zero")}));
    EXPECT_EQ(log.counter(), 4);
    EXPECT_EQ(changed, 4);

    log.AddStatus(QStringLiteral("four"));
    EXPECT_EQ(log.panelText(0), QStringLiteral("4 four"));
    // The fifth line pushes "0 zero" out of the last panel.
    EXPECT_EQ(log.panelText(3), QStringLiteral("1 one"));

    // Clearing the panels is not a reset of the numbering.
    log.ClearPanels();
    EXPECT_EQ(log.panelTexts(), QStringList(4, QString()));
    log.AddStatus(QStringLiteral("five"));
    EXPECT_EQ(log.panelText(0), QStringLiteral("5 five"));
    EXPECT_EQ(log.panelText(1), QString());
}

TEST(StatusLog, MemoryLogLinesAreTimeTabTextCrLfInUtf8)
{
    StatusLog log;
    const QString accented = QStringLiteral("Gr\u00fc\u00dfe \u20ac");
    log.AddStatus(QStringLiteral("first"));
    log.AddStatus(accented);
    // An empty text still makes a line of its own, 15 bytes long: time, TAB and CR LF.
    log.AddStatus(QString());

    const QList<QByteArray> lines = logLines(log.memoryLog());
    ASSERT_EQ(lines.size(), 3);
    const QStringList texts{QStringLiteral("first"), accented, QString()};
    for (int i = 0; i < 3; ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        EXPECT_TRUE(kLine.match(line).hasMatch()) << line.toStdString();
        EXPECT_TRUE(lines[i].endsWith("\r\n"));
        // Slicing after decoding works because the prefix is ASCII: 13 bytes are also 13
        // characters, whatever the text holds.
        EXPECT_EQ(line.mid(13).chopped(2), texts[i]);
    }
}

// Fills the log so that byte 50000 lies `into` bytes inside a character of
// `wide` (or on a line of plain letters when `wide` is empty), then pushes it
// over 100000 bytes with one more line.
struct OverflowCase
{
    const char *what;
    QString wide;
    // Number of the character's bytes that lie before the cut; 0 puts the cut exactly at its
    // start.
    int into;
};

TEST(StatusLog, OverflowKeepsTheNewestHalfWithoutSplittingACharacter)
{
    const OverflowCase cases[] = {
        {"cut between ASCII letters", QString(), 0},
        {"cut at the start of a 2-byte character", QStringLiteral("\u00e9"), 0},
        {"cut inside a 2-byte character", QStringLiteral("\u00e9"), 1},
        {"cut inside a 3-byte character", QStringLiteral("\u20ac"), 2},
        {"cut inside a 4-byte character", QStringLiteral("\U0001F600"), 1},
    };
    for (const OverflowCase &c : cases) {
        SCOPED_TRACE(c.what);
        StatusLog log;
        const qsizetype prefix = 13; // time and TAB
        // Makes the wide character start `into` bytes before kKeepFrom. With 50000 and the 3-byte
        // case, 49985 letters follow the 13-byte prefix, so the character fills bytes 49998 to
        // 50000 and the cut hits its last byte.
        const QString head(int(StatusLog::kKeepFrom - prefix - c.into), QLatin1Char('a'));
        log.AddStatus(head + c.wide + QStringLiteral("tail"));
        const qsizetype used = log.memoryLog().size();
        // Fills the log to exactly the maximum, allowing for this line's own prefix and CR LF. In
        // the ASCII case the first line takes 50006 bytes, which leaves 49979 letters here.
        log.AddStatus(QString(int(StatusLog::kMaxLogBytes - used - prefix - 2), QLatin1Char('b')));
        ASSERT_EQ(log.memoryLog().size(), StatusLog::kMaxLogBytes); // not above: kept whole
        const QByteArray before = log.memoryLog();

        log.AddStatus(QStringLiteral("last"));
        const QByteArray after = log.memoryLog();
        // The new line's time cannot be known beforehand, so it is taken from the notice at the
        // head. The comparison below thus also requires both to carry the same time.
        const QByteArray time = after.left(12);
        const QByteArray full = before + time + "\tlast\r\n";
        // A cut inside a character moves forward past it, dropping the character whole: 3 bytes
        // with 2 before the cut give 50000 + 1.
        const qsizetype boundary = StatusLog::kKeepFrom + (c.into ? c.wide.toUtf8().size() - c.into : 0);

        EXPECT_TRUE(kLine.match(QString::fromLatin1(after.left(13))).hasMatch());
        EXPECT_EQ(after.mid(12, 17), QByteArray("\tBuffer Cleared: "));
        // The notice takes 12 bytes of time and 17 of text, so the kept half starts at 29,
        // directly behind it and without a line break.
        EXPECT_EQ(after.mid(29), full.mid(boundary));
        // Decoding replaces broken sequences with U+FFFD, so only valid UTF-8 survives the round
        // trip unchanged.
        EXPECT_EQ(QString::fromUtf8(after).toUtf8(), after) << "the log is no longer valid UTF-8";
        EXPECT_TRUE(after.endsWith("\tlast\r\n"));
    }
}

TEST(StatusLog, Utf8Boundary)
{
    const QByteArray bytes = QStringLiteral("a\u00e9\u20ac").toUtf8(); // a, 2 bytes, 3 bytes
    // Characters start at bytes 0, 1 and 3, and the size is 6. Positions inside a character move
    // up to the next start (2 to 3, 4 to 6); those outside the array are clamped to 0 or 6.
    const std::pair<qsizetype, qsizetype> cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 3}, {4, 6},
                                                     {5, 6}, {6, 6}, {99, 6}, {-1, 0}};
    for (auto [pos, expected] : cases)
        EXPECT_EQ(Utf8BoundaryAtOrAfter(bytes, pos), expected) << "at " << pos;
}

TEST(StatusLog, DumpWritesTheMemoryLogAsItIs)
{
    test::ScratchDir dir;
    StatusLog log;
    log.setAppPath(dir.path());
    log.AddStatus(QStringLiteral("one \u20ac"));
    log.AddStatus(QStringLiteral("two"));

    // Far longer than the new dump, so any old contents left behind the new text would show in the
    // comparison.
    dir.write(QStringLiteral("statusdump.txt"), QByteArray(5000, 'x')); // replaced, not appended to
    ASSERT_TRUE(log.SaveStatusDump());
    EXPECT_EQ(log.StatusDumpFileName(), dir.file(QStringLiteral("statusdump.txt")));
    EXPECT_EQ(readFile(dir.file(QStringLiteral("statusdump.txt"))), log.memoryLog());

    log.setAppPath(dir.file(QStringLiteral("missing/folder")));
    EXPECT_FALSE(log.SaveStatusDump());
}

TEST(StatusLog, AFailedDumpIsToldOnceForEachRunOfFailures)
{
    test::ScratchDir dir;
    StatusLog log;
    log.setSaveStatus4EveryChange(true);
    log.setAppPath(dir.file(QStringLiteral("missing/folder")));
    log.AddStatus(QStringLiteral("one"));
    log.AddStatus(QStringLiteral("two"));
    // A dump that succeeds ends the run of failures, so the next failure is reported again.
    log.setAppPath(dir.path());
    log.AddStatus(QStringLiteral("three"));
    log.setAppPath(dir.file(QStringLiteral("missing/folder")));
    log.AddStatus(QStringLiteral("four"));

    QStringList texts;
    for (const QByteArray &line : logLines(log.memoryLog()))
        texts << QString::fromUtf8(line.mid(13).trimmed());
    // Four texts plus two notices: "one" fails and is reported, "two" fails silently, "three" is
    // written, and "four" starts a new run. The notice is itself a log line but brings no further
    // notice.
    ASSERT_EQ(texts.size(), 6) << texts.join('|').toStdString();
    EXPECT_EQ(texts[0], QStringLiteral("one"));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("Statusdump not written: "))) << texts[1].toStdString();
    EXPECT_TRUE(texts[1].contains(QStringLiteral("No such file or directory"))) << texts[1].toStdString();
    EXPECT_EQ(texts.mid(2, 3), QStringList({"two", "three", "four"}));
    EXPECT_TRUE(texts[5].startsWith(QStringLiteral("Statusdump not written: ")));
}

// A program folder shared by a group: the dump of a member keeps the file
// the folder owner's.
TEST(StatusLog, DumpInASharedProgramFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    test::ScratchDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    ASSERT_EQ(::chown(folder.constData(), 1, test::kSharedGid), 0);
    // Group members may create files here, and the set-group-ID bit gives new files the folder's
    // group.
    ASSERT_EQ(::chmod(folder.constData(), 02775), 0);
    const QString dump = dir.write(QStringLiteral("statusdump.txt"), "old dump");
    ASSERT_EQ(::chown(QFile::encodeName(dump).constData(), 1, test::kSharedGid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dump).constData(), 0664), 0);

    const test::ChildResult saved =
        test::RunAsUser(test::kEditorUid, test::kEditorGid, {test::kEditorGid, test::kSharedGid}, [&](QString &text) {
            StatusLog log;
            log.setAppPath(dir.path());
            log.AddStatus(QStringLiteral("as a member of the group"));
            const bool written = log.SaveStatusDump();
            // Handed back so that a failed check can print the log of the other user's process.
            text = QString::fromUtf8(log.memoryLog());
            return written;
        });

    ASSERT_TRUE(saved.ran);
    EXPECT_TRUE(saved.ok) << saved.text.toStdString();
    EXPECT_TRUE(readFile(dump).contains("as a member of the group"));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(dump).constData(), &st), 0);
    // An ordinary member cannot give a file away, so a dump replaced by a new file would belong to
    // the member instead of user 1.
    EXPECT_EQ(st.st_uid, 1u);
    EXPECT_EQ(st.st_gid, test::kSharedGid);
    // Hidden files are listed too, because the side files of a save have names that begin with a
    // dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"statusdump.txt"});
}

TEST(StatusLog, StartRemovesWhatKilledDumpsLeft)
{
    test::ScratchDir dir;
    // Both forms of dump name, plain and time-stamped, and one file that is not a dump and whose
    // side file must stay.
    const QStringList files = {QStringLiteral("statusdump.txt"), QStringLiteral("20261218_054400123statusdump.txt"),
                               QStringLiteral("kiosk.dcfg")};
    for (const QString &file : files)
        test::LeaveSideFileOfAKilledSave(dir.file(file), SideFileKind::NewContents);
    ASSERT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    StatusLog log;
    log.setAppPath(dir.path());
    log.RemoveDumpLeftovers();
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_TRUE(left.first().startsWith(QStringLiteral(".kiosk.dcfg."))) << "only the dumps' own";
}

TEST(StatusLog, TimeStampedDumpsGetOneFileEach)
{
    test::ScratchDir dir;
    StatusLog log;
    log.setAppPath(dir.path());
    log.setUseTimeForStatusDump(true);
    log.AddStatus(QStringLiteral("one"));
    ASSERT_TRUE(log.SaveStatusDump());
    // The file name comes from the time, so two dumps in the same instant would share one file;
    // the pause keeps the names apart.
    QThread::msleep(5);
    log.AddStatus(QStringLiteral("two"));
    ASSERT_TRUE(log.SaveStatusDump());

    // Sorting by name is sorting by time here, which makes files[1] the later dump.
    const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2);
    const QRegularExpression name(QStringLiteral("^\\d{8}_\\d{9}statusdump\\.txt$"));
    for (const QString &file : files)
        EXPECT_TRUE(name.match(file).hasMatch()) << file.toStdString();
    // The later dump holds both lines, since a dump writes the whole memory log and does not empty
    // it.
    EXPECT_EQ(logLines(readFile(dir.file(files[1]))).size(), 2);
}

TEST(StatusLog, SaveForEveryChangeDumpsEachLine)
{
    test::ScratchDir dir;
    StatusLog log;
    log.setAppPath(dir.path());
    log.setSaveStatus4EveryChange(true);
    log.AddStatus(QStringLiteral("one"));
    // Read straight after AddStatus without running the event loop, so the dump must be complete
    // when the call returns.
    EXPECT_EQ(readFile(log.StatusDumpFileName()), log.memoryLog());
    log.AddStatus(QStringLiteral("two"));
    EXPECT_EQ(readFile(log.StatusDumpFileName()), log.memoryLog());
}

TEST(StatusLog, ServiceDumpKeys)
{
    test::ScratchDir dir;
    StatusLog log;
    log.setAppPath(dir.path());
    log.AddStatus(QStringLiteral("one"));
    const QString dump = log.StatusDumpFileName();

    // Collecting off: the key only switches it on.
    DialogRequest r = log.ServiceDump(true);
    EXPECT_EQ(r.instruction, QStringLiteral("Statusdump-Info"));
    EXPECT_EQ(r.content, QStringLiteral("Collecting statusinfo started."));
    EXPECT_TRUE(log.CollectStatus());
    EXPECT_FALSE(QFile::exists(dump));
    // Lines are kept even while collecting is off, and this first call clears nothing although it
    // was passed true.
    EXPECT_FALSE(log.memoryLog().isEmpty());

    r = log.ServiceDump(false);
    EXPECT_EQ(r.content, QStringLiteral("Statusdump.txt was successfully written."));
    EXPECT_EQ(r.icon, DialogIcon::Information);
    EXPECT_EQ(readFile(dump), log.memoryLog());

    // Copied beforehand, because the next call writes the log and then empties it.
    const QByteArray kept = log.memoryLog();
    r = log.ServiceDump(true);
    EXPECT_EQ(r.content, QStringLiteral("Statusdump.txt was successfully written and cleared."));
    EXPECT_EQ(readFile(dump), kept);
    EXPECT_TRUE(log.memoryLog().isEmpty());

    log.AddStatus(QStringLiteral("two"));
    log.setAppPath(dir.file(QStringLiteral("missing")));
    r = log.ServiceDump(true);
    EXPECT_EQ(r.content, QStringLiteral("Coud not save the current statuslog to Statusdump.txt!."));
    EXPECT_EQ(r.icon, DialogIcon::Warning);
    EXPECT_FALSE(log.memoryLog().isEmpty()) << "a failed dump must not clear the log";
    EXPECT_EQ(r.buttons, QStringList{QStringLiteral("Ok")});
}

TEST(StatusLog, InstalledSinkTakesAllStatusLines)
{
    // The recorder is shared by the whole process, so lines from earlier tests would spoil the
    // checks below.
    ClearRecordedStatusLines();
    {
        StatusLog log;
        InstallStatusSink(&log);
        AddStatus(QStringLiteral("from the GUI thread"));
        EXPECT_EQ(log.panelText(0), QStringLiteral("0 from the GUI thread"));

        std::thread worker([] { AddStatus(QStringLiteral("from a worker")); });
        worker.join();
        // The join guarantees that the worker's call has returned, yet no events have run here, so
        // its line is still queued.
        EXPECT_EQ(log.counter(), 1) << "a worker's line must wait for the GUI thread";
        EXPECT_TRUE(waitUntil([&] { return log.counter() == 2; }));
        EXPECT_EQ(log.panelText(0), QStringLiteral("1 from a worker"));
        // While a sink is installed, lines go to it alone and not to the recorder as well.
        EXPECT_TRUE(RecordedStatusLines().isEmpty());
    }
    // The log is gone: lines go to the recorder again instead of a dangling sink.
    AddStatus(QStringLiteral("after"));
    EXPECT_EQ(RecordedStatusLines(), QStringList{QStringLiteral("after")});
    ClearRecordedStatusLines();
}

} // namespace
