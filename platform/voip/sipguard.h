#pragma once
// A guard in front of the engine's SIP socket. The engine's parser of
// addresses slows down with the square of a word's length (a 2,000-letter
// host name in a From header holds it for seconds), and a display name of
// more than about 1,020 characters makes it build an address it cannot read
// and crash on it. The engine parses on the GUI thread, so a datagram that
// would do either is taken off the socket before the engine reads it.
#include "platform/voip/sipadmission.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <deque>
#include <map>
#include <string_view>
#include <utility>

namespace korvel::voip {

// Limits of the header section of a SIP message received over UDP.
struct TSipLimits
{
    static constexpr int kHeaderSection = 16384;  // bytes up to the empty line
    static constexpr int kHeaderLine = 2048;      // one header, folded lines included
    static constexpr int kDisplayName = 1000;     // the text before an address's "<"
    static constexpr int kWord = 256;             // a run without separators
    // The engine's work on a header section, in units that grow with the
    // square of each word's length, 256 for each address and 16 for each
    // character of a quoted text; measured, a unit is under a microsecond.
    static constexpr qint64 kWork = 3 * 256 * 256;
};

// Why the engine must not see this datagram; empty when it may.
QString SipDatagramFault(std::string_view datagram);

// Screens the datagrams waiting on the engine's UDP socket for SIP. The
// engine reads one datagram per socket in each iteration, so the head of the
// queue is screened before each iteration: refused datagrams are taken off
// (those that deserve it answered, sipadmission.h and sipbodyscreen.h) until
// an acceptable one or none waits. When a flood outlasts the time given to
// screening, the engine must skip its iteration, never read an unscreened
// datagram. One address that sends more requests than a telephone's peer
// would is not heard for a while, so that it cannot delay everyone else.
class TSipSocketGuard
{
public:
    // The engine's SIP port (0 = none); its socket is looked up when needed.
    void setPort(int port);
    // Drops refused datagrams at the head of the queue, within `budgetMs`.
    // Returns how many were dropped; `lastFault` and `lastSender` describe
    // the last of them.
    int screen(int budgetMs = 50);
    // The head of the queue may be read by the engine (or nothing waits).
    bool headAccepted() const { return m_headAccepted; }
    QString lastFault() const { return m_lastFault; }
    QString lastSender() const { return m_lastSender; }
    // Where the INVITE of that Call-ID came from ("address:port" of the
    // datagram), for the latest calls; empty when not seen, or when INVITEs
    // of that Call-ID came from more than one address.
    QString sourceOfCall(const QByteArray &callId) const;
    // The calls in progress and their Call-IDs.
    void setCalls(int calls, std::vector<QByteArray> callIds);
    // The registrar's address as configured ("address:port"), when it is
    // one; the sources of the answers to registrations are added to it.
    void setRegistrar(std::vector<QString> addresses);

    // Requests a second that one address may send, and how many at once.
    static constexpr int kSourceRate = 20;
    static constexpr int kSourceBurst = 60;

private:
    bool socketStillOurs() const;
    void findSocket();
    // Why the engine must not see that datagram from `sender`.
    TSipRefusal refusal(std::string_view datagram, const QString &sender);
    bool overRate(const QString &sender);
    void noteSource(const QByteArray &callId, const QString &source);
    void noteRegistrar(const QString &source);

    int m_port = 0;
    int m_fd = -1;
    qint64 m_lastSearch = 0;
    bool m_headAccepted = true;
    QString m_lastFault;
    QString m_lastSender;
    std::deque<std::pair<QByteArray, QString>> m_callSources;
    TSipAdmissionState m_state;
    std::vector<QString> m_configuredRegistrar;
    struct Allowance
    {
        double tokens = kSourceBurst;
        qint64 at = 0;  // ms of m_clock
    };
    std::map<QString, Allowance> m_allowances;
    QElapsedTimer m_clock;
};

} // namespace korvel::voip
