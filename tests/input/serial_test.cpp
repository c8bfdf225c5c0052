// The serial layer on pseudo-terminals: port names and paths, opening for
// this process alone, parameters, the modem-status lines and timed reads.
#include "input/pseudoport.h"
#include "platform/serial/portshare.h"
#include "platform/serial/serialport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <fstream>

using namespace korvel;
using namespace korvel::test;

namespace {

// GoogleTest builds a new fixture for each test, so no test sees the ports/ links of another. The
// folder also outlives the PseudoPort objects in the test bodies, whose links are inside it.
class SerialTest : public testing::Test
{
protected:
    TempFolder folder;
};

} // namespace

TEST_F(SerialTest, PortNamesAndTheirTest)
{
    EXPECT_EQ(serial::PortName(3), "\\\\.\\COM3");
    struct Case
    {
        const char *name;
        int32_t port;
        bool own;
    };
    // A name counts when it has the device prefix, in either case of the letters, and exactly the
    // number asked for: COM31 is not taken for port 3. The numbers run from 1 to 255, so 0 and 256
    // fail even where name and port agree.
    const Case cases[] = {
        {"\\\\.\\COM3", 3, true},   {"\\\\.\\com3", 3, true},     {"\\\\.\\COM3", 4, false},
        {"\\\\.\\COM31", 3, false}, {"\\\\.\\COM0", 0, false},    {"\\\\.\\COM256", 256, false},
        {"COM3", 3, false},         {"\\\\.\\COM255", 255, true}, {"", 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroed, and filled with at most 15 characters, so the field always ends in a zero.
        char field[16] = {};
        std::strncpy(field, c.name, sizeof field - 1);
        EXPECT_EQ(serial::IsPortName(field, sizeof field, c.port), c.own);
    }
}

TEST_F(SerialTest, PortPathPrefersTheProgramFolderLink)
{
    // No link exists yet, so the path falls back to the built-in ports, which count from 0: COM1
    // is ttyS0 and COM12 is ttyS11.
    EXPECT_EQ(serial::PortDevicePath(1, folder.path()), "/dev/ttyS0");
    EXPECT_EQ(serial::PortDevicePath(12, folder.path() + "/"), "/dev/ttyS11");
    PseudoPort port(folder.path(), 12);
    EXPECT_EQ(serial::PortDevicePath(12, folder.path()), folder.path() + "/ports/COM12");
    // The link is still there, but without a program folder it is not looked for.
    EXPECT_EQ(serial::PortDevicePath(12, ""), "/dev/ttyS11");
}

TEST_F(SerialTest, OpenRefusesWhatIsNoFreeTerminal)
{
    PseudoPort port(folder.path(), 1);
    // A file that exists but is no terminal, to tell ENOTTY from the ENOENT of a missing one.
    std::ofstream(folder.file("plain")) << "x";
    int error = 0;
    EXPECT_EQ(serial::OpenPort(folder.file("missing"), error), -1);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(serial::OpenPort(folder.file("plain"), error), -1);
    EXPECT_EQ(error, ENOTTY);

    // Another process holds the port: refused at once, never waited for.
    int ready[2];
    // Two pipes keep the processes in step: over ready the child tells whether it got the port,
    // and over release it waits, still holding the port, until the parent has tried.
    ASSERT_EQ(pipe(ready), 0);
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    const std::string device = port.device();
    const pid_t child = fork();
    if (child == 0) {
        int e = 0;
        const int fd = serial::OpenPort(device, e);
        char c = fd >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        // Leaves without running destructors, which would remove the folder and the port the
        // parent still uses.
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    const auto start = std::chrono::steady_clock::now();
    // The child opened the device by its own path and this goes through the link, so the refusal
    // must belong to the terminal and not to the name.
    EXPECT_EQ(serial::OpenPort(folder.path() + "/ports/COM1", error), -1);
    EXPECT_EQ(error, EBUSY);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    (void)!write(release[1], "x", 1);
    int status = 0;
    // The child's descriptors are closed when it ends, so waiting for it here makes sure that the
    // port is free for the open below.
    waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);

    // Free again once that process ended.
    const int fd = serial::OpenPort(folder.path() + "/ports/COM1", error);
    EXPECT_GE(fd, 0) << error;
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    serial::ClosePort(fd);
}

TEST_F(SerialTest, ParametersReachTheTerminal)
{
    PseudoPort port(folder.path(), 1);
    int error = 0;
    const int fd = serial::OpenPort(port.device(), error);
    ASSERT_GE(fd, 0);
    struct Case
    {
        uint32_t baud;
        uint8_t bits, parity, stop;
        bool ok;
        speed_t speed;
        tcflag_t set, clear;
    };
    // Each good row names the flags that must be set and those that must be clear: stop value 2
    // sets CSTOPB and 0 leaves it clear. Each bad row has one wrong value, a rate of 9601, 9 data
    // bits or parity 5, and must fail with EINVAL.
    const Case cases[] = {
        // Pseudo-terminals drop the parity bits, so only the rest is compared.
        {9600, 8, 0, 0, true, B9600, CS8 | CLOCAL | CREAD, CSTOPB},
        {19200, 7, 2, 2, true, B19200, CS7 | CSTOPB | CLOCAL | CREAD, 0},
        {4800, 8, 1, 0, true, B4800, CS8 | CLOCAL | CREAD, CSTOPB},
        {9601, 8, 0, 0, false, 0, 0, 0},
        {9600, 9, 0, 0, false, 0, 0, 0},
        {9600, 8, 5, 0, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        // Starts from the defaults in each case, so no value carries over from the case before,
        // though the port stays open for all of them.
        TDrvSerialParams params = serial::DefaultParams();
        params.nBaudRate = c.baud;
        params.bByteSize = c.bits;
        params.bParity = c.parity;
        params.bStopBits = c.stop;
        EXPECT_EQ(serial::ApplyParams(fd, params, error), c.ok);
        if (!c.ok) {
            EXPECT_EQ(error, EINVAL);
            continue;
        }
        termios tio{};
        ASSERT_EQ(tcgetattr(fd, &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ(tio.c_cflag & c.set, c.set);
        EXPECT_EQ(tio.c_cflag & c.clear, 0u);
        // Input must come byte by byte and must not be echoed, whatever the case sets.
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    }
    serial::ClosePort(fd);
}

TEST_F(SerialTest, ModemLinesAreTranslated)
{
    PseudoPort port(folder.path(), 1);
    int error = 0;
    const int fd = serial::OpenPort(port.device(), error);
    ASSERT_GE(fd, 0);
    struct Case
    {
        int tiocm;
        uint32_t lines;
    };
    // Each line is tried alone, so that two swapped bits would show, and then all four together,
    // which must give exactly 0xF0.
    const Case cases[] = {
        {0, 0},
        {TIOCM_CTS, serial::kLineCts},
        {TIOCM_DSR, serial::kLineDsr},
        {TIOCM_RNG, serial::kLineRing},
        {TIOCM_CAR, serial::kLineCar},
        {TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR, 0xF0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tiocm);
        port.setLines(c.tiocm);
        // Starts with bits that no case expects, so a call that succeeds without setting the value
        // is noticed.
        uint32_t lines = 0xFFFF;
        ASSERT_TRUE(serial::ReadModemLines(fd, lines, error));
        EXPECT_EQ(lines, c.lines);
    }
    // The output lines are not input lines.
    port.setLines(0);
    ASSERT_TRUE(serial::SetRts(fd, true, error));
    ASSERT_TRUE(serial::SetDtr(fd, true, error));
    uint32_t lines = 0xFFFF;
    ASSERT_TRUE(serial::ReadModemLines(fd, lines, error));
    EXPECT_EQ(lines, 0u);
    ASSERT_TRUE(serial::SetRts(fd, false, error));
    const auto log = port.outputLog();
    // Three calls make three entries, so opening the port must not have changed an output line.
    // Each entry gives the state of both lines, which shows that setting one leaves the other as
    // it was. The check is fatal because the entries are indexed next.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("rts=1 dtr=0"), std::string::npos);
    EXPECT_NE(log[1].find("rts=1 dtr=1"), std::string::npos);
    EXPECT_NE(log[2].find("rts=0 dtr=1"), std::string::npos);
    serial::ClosePort(fd);
}

TEST_F(SerialTest, TimedReadsAndWrites)
{
    PseudoPort port(folder.path(), 1);
    int error = 0;
    const int fd = serial::OpenPort(port.device(), error);
    ASSERT_GE(fd, 0);
    // A terminal that collects whole lines would hold back the ":x" below, which has no newline.
    ASSERT_TRUE(serial::ApplyParams(fd, serial::DefaultParams(), error));
    uint8_t byte = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(serial::ReadByte(fd, byte, 50, error), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    // A little under the 50 ms asked for, to allow for rounding; the upper bound is wide so that a
    // busy machine does not fail the test.
    EXPECT_GE(waited, std::chrono::milliseconds(45));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));

    port.write(":x");
    EXPECT_EQ(serial::ReadByte(fd, byte, 500, error), 1);
    EXPECT_EQ(byte, ':');
    // Both bytes were written at once, so the second is already waiting and a timeout of 0 must
    // find it. The next read finds nothing and answers 0, which is no error.
    EXPECT_EQ(serial::ReadByte(fd, byte, 0, error), 1);
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(serial::ReadByte(fd, byte, 0, error), 0);

    ASSERT_TRUE(serial::WriteAll(fd, "pab]", 4, 1000, error));
    ASSERT_TRUE(serial::Drain(fd, error));
    EXPECT_EQ(port.read(500), "pab]");
    serial::ClosePort(fd);
}

// A drain drops what waits, but never more than its bounds allow: a device
// that sends without end must not hold the caller.
TEST_F(SerialTest, DrainIsBoundedByBytesAndTime)
{
    int ends[2];
    // A pipe stands in for the port. Its ends must not block: otherwise the writer below could
    // hang on a full pipe and never see that it should stop.
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    const std::string waiting(10000, 'x');
    ASSERT_EQ(::write(ends[1], waiting.data(), waiting.size()), ssize_t(waiting.size()));
    // The byte bound cuts the first drain at 4096 of the 10000 bytes; the second takes the 5904
    // left and the third finds none.
    EXPECT_EQ(serial::DrainInput(ends[0], 4096, 1000), 4096u);
    EXPECT_EQ(serial::DrainInput(ends[0], 100000, 1000), waiting.size() - 4096);
    EXPECT_EQ(serial::DrainInput(ends[0], 100000, 1000), 0u);
    // A writer that never stops: the time bound ends the drain.
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        while (flooding)
            (void)!::write(ends[1], waiting.data(), waiting.size());
    });
    const auto start = std::chrono::steady_clock::now();
    // The largest size_t takes the byte bound away, so the 100 ms must end the drain.
    serial::DrainInput(ends[0], size_t(-1), 100);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    // The writer has to be stopped and joined before the ends are closed, as it still writes to
    // one of them.
    flooding = false;
    flood.join();
    ::close(ends[0]);
    ::close(ends[1]);
}
