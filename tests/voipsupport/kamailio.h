/*
 * Runs a real SIP server as a child process for as long as the object lives. start picks a free
 * port, writes the configuration into a scratch folder, launches the server and polls until the
 * port can no longer be bound; stop, which the destructor also calls, ends the process and then
 * its whole group. Registrations are kept in memory only, so each server starts with no users
 * registered. The port is meaningful only after start.
 */
#pragma once
// A Kamailio registrar and proxy on 127.0.0.2 for the telephone tests:
// started with a configuration the test writes, on a free UDP port, and
// stopped by its process id. Every user's password is kPassword.
#include "tests/support/testsupport.h"
#include "tests/voipsupport/pump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel::test {

class Kamailio
{
public:
    static constexpr const char *kHost = "127.0.0.2";
    static constexpr const char *kPassword = "secret";

    ~Kamailio() { stop(); }

    static bool installed() { return !program().isEmpty(); }
    // Only these two folders are searched, not PATH; an empty result is what installed() reports
    // as missing.
    static QString program()
    {
        return QStandardPaths::findExecutable(QStringLiteral("kamailio"),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    }

    // A UDP port on the host that nothing uses now.
    static int freeUdpPort(const char *host = kHost)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The port stays 0, so bind lets the kernel pick one and getsockname reads it back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, host, &a.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        ::close(fd);
        // The socket is already closed here, so the number is not reserved for the caller.
        return ntohs(a.sin_port);
    }

    // False (with the reason) when the server did not come up.
    bool start(QString *why = nullptr)
    {
        m_port = freeUdpPort();
        const QString config = m_dir.write(QStringLiteral("kamailio.cfg"), configText(m_port).toUtf8());
        // The server logs to its error stream, so both streams are merged into the file that log()
        // reads. This must be set before the process starts.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_dir.file(QStringLiteral("kamailio.log")));
        // A group of its own, so that its workers can be ended with it.
        m_process.setChildProcessModifier([] { ::setsid(); });
        // -DD keeps the main process from detaching, so the pid that QProcess knows is the one
        // that stop has to end.
        m_process.start(program(), {QStringLiteral("-f"), config, QStringLiteral("-DD"), QStringLiteral("-E"),
                                    QStringLiteral("-m"), QStringLiteral("16"), QStringLiteral("-M"),
                                    QStringLiteral("4"), QStringLiteral("-Y"), m_dir.path()});
        if (!m_process.waitForStarted(5000)) {
            if (why)
                *why = QStringLiteral("kamailio did not start");
            return false;
        }
        // Up when its port is taken.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            if (portInUse(m_port))
                return true;
            if (m_process.state() != QProcess::Running)
                break;
            QThread::msleep(20);
        }
        if (why)
            *why = QStringLiteral("kamailio did not listen: ") + QString::fromUtf8(log());
        // A server that runs but never took its port is ended here, not left behind for the next
        // test.
        stop();
        return false;
    }

    void stop()
    {
        // Makes a second call harmless, such as the destructor's after a test has stopped the
        // server itself.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Read before the process ends, because QProcess reports 0 afterwards. Since setsid made
        // the child a group leader, its pid is also the group's id, and the negated value below
        // reaches every process in that group. A 0 there would signal the test's own group, hence
        // the check.
        const pid_t group = pid_t(m_process.processId());
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
        // Workers outlive a main process that was killed before it could
        // end them: they go with the group it led.
        if (group > 0)
            ::kill(-group, SIGKILL);
    }

    int port() const { return m_port; }
    QString host() const { return QLatin1String(kHost); }
    QByteArray log() const
    {
        QFile f(m_dir.file(QStringLiteral("kamailio.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    static bool portInUse(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        ::inet_pton(AF_INET, kHost, &a.sin_addr);
        // UDP has no connection to try, so the probe binds the same address itself: a refusal
        // means that someone holds the port.
        const bool inUse = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0;
        ::close(fd);
        return inUse;
    }

    static QString moduleFolder()
    {
        // The first folder that contains tm.so wins; if none does, the last line still returns a
        // usual path.
        for (const char *dir : {"/usr/lib/x86_64-linux-gnu/kamailio/modules/", "/usr/lib/aarch64-linux-gnu/kamailio/modules/",
                                "/usr/lib/kamailio/modules/", "/usr/local/lib/kamailio/modules/"})
            if (QFile::exists(QLatin1String(dir) + QStringLiteral("tm.so")))
                return QLatin1String(dir);
        return QStringLiteral("/usr/lib/kamailio/modules/");
    }

    static QString configText(int port)
    {
        // The text opens right after the parenthesis because the server expects #!KAMAILIO on the
        // first line. %1 is the host, %2 the port, %3 the password and %4 the module folder; each
        // arg call fills the lowest number left, so their order below matters. Requests inside a
        // dialog follow their recorded route, REGISTER must pass the password check before its
        // contact is saved, and other requests go to the registered contact or get a 404.
        return QStringLiteral(R"(#!KAMAILIO
debug=1
log_stderror=yes
fork=no
auto_aliases=no
listen=udp:%1:%2
alias="%1:%2"
mpath="%4"
loadmodule "tm.so"
loadmodule "sl.so"
loadmodule "rr.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "textops.so"
loadmodule "siputils.so"
loadmodule "auth.so"
modparam("usrloc", "db_mode", 0)
# A party that vanished is answered for (408) within a few seconds.
modparam("tm", "fr_timer", 3000)
# Contacts stay plain addresses, so in-dialog requests route without lookups.
modparam("registrar", "gruu_enabled", 0)
request_route {
    if (!mf_process_maxfwd_header("10")) { sl_send_reply("483", "Too Many Hops"); exit; }
    if (has_totag()) {
        if (loose_route()) { t_relay(); exit; }
        if (is_method("ACK")) { if (t_check_trans()) t_relay(); exit; }
        sl_send_reply("404", "Not here"); exit;
    }
    if (is_method("CANCEL")) { if (t_check_trans()) t_relay(); exit; }
    if (is_method("REGISTER")) {
        if (!pv_www_authenticate("$td", "%3", "0")) { www_challenge("$td", "0"); exit; }
        if (!save("location")) sl_reply_error();
        exit;
    }
    if (is_method("INVITE|SUBSCRIBE")) record_route();
    if (!lookup("location")) { sl_send_reply("404", "Not Found"); exit; }
    t_relay();
}
)")
            .arg(QLatin1String(kHost))
            .arg(port)
            .arg(QLatin1String(kPassword))
            .arg(moduleFolder());
    }

    // Declared before the process so that it is destroyed after it: the configuration, log and
    // runtime files are in this folder.
    ScratchDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace korvel::test
