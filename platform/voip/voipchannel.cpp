// A non-blocking end of the helper's wire (see voipchannel.h).
#include "platform/voip/voipchannel.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel::voip {

// A negative descriptor gives a channel that is closed from the start: it has no notifiers, and
// send returns false.
TWireChannel::TWireChannel(int fd, QObject *parent)
    : QObject(parent)
    , m_fd(fd)
{
    if (m_fd < 0)
        return;
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    m_readable = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_readable.get(), &QSocketNotifier::activated, this, [this] { readAvailable(); });
    m_writable = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    // A socket is writable most of the time, so this notifier would fire without pause if it were
    // on while nothing waits.
    m_writable->setEnabled(false);
    connect(m_writable.get(), &QSocketNotifier::activated, this, [this] { writePending(); });
}

TWireChannel::~TWireChannel() { close(); }

// The notifiers go before the descriptor is closed, because they watch its number. Unsent bytes
// are dropped, and the closed handler is not called from here.
void TWireChannel::close()
{
    m_readable.reset();
    m_writable.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_out.clear();
}

// The channel is closed before the handler runs, so isOpen is already false inside it.
void TWireChannel::fail(const QString &why)
{
    close();
    if (auto handler = std::move(m_closed))
        handler(why);
}

bool TWireChannel::send(const wire::Message &message)
{
    if (m_fd < 0)
        return false;
    // A new message goes behind the bytes still waiting, so a partly sent one is finished first
    // and the order holds.
    m_out.append(wire::Encode(message));
    writePending();
    return m_fd >= 0;
}

void TWireChannel::writePending()
{
    while (m_fd >= 0 && !m_out.isEmpty()) {
        const ssize_t n = ::send(m_fd, m_out.constData(), size_t(m_out.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_out.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        fail(QStringLiteral("the connection broke"));
        return;
    }
    // Checked after the socket took what it could: 33,554,432 bytes may wait, and one more gives
    // the peer up.
    if (m_out.size() > kMaxPending) {
        fail(QStringLiteral("the other side reads nothing"));
        return;
    }
    if (m_writable)
        m_writable->setEnabled(!m_out.isEmpty());
}

void TWireChannel::readAvailable()
{
    QPointer<TWireChannel> self(this);
    char buffer[65536];
    // A bounded amount at a time: the event loop gets its turn, and the
    // notifier calls again for the rest.
    for (int reads = 0; reads < 8; ++reads) {
        // Eight reads of 65,536 bytes make at most 524,288 in one call.
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) {
            fail(QStringLiteral("the connection closed"));
            return;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            fail(QStringLiteral("the connection broke"));
            return;
        }
        if (!m_reader.feed(buffer, n)) {
            fail(QStringLiteral("a message out of bounds"));
            return;
        }
        // A short read means the socket held no more at that moment.
        if (n < qsizetype(sizeof buffer))
            break;
    }
    wire::Message message;
    // The receiver may free or close the channel, so both are tested before the next message. self
    // comes first, because m_fd cannot be read once the object is gone.
    while (self && m_fd >= 0 && m_reader.takeNext(message))
        if (m_receiver)
            m_receiver(message);
}

} // namespace korvel::voip
