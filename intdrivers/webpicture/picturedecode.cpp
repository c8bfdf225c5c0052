#include "intdrivers/webpicture/picturedecode.h"

#include "core/common/waits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImageReader>
#include <QIODevice>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace korvel {

namespace {

// A JPEG reader is handed its input in small pieces, so that while it
// spends long on little input (a progressive picture of many scans) it
// still asks again soon, and learns that it is to stop. Other readers are
// handed what they ask for: some take a short read for a broken file.
constexpr qint64 kJpegInputPiece = 128;

// Larger animations show their first frame only: each frame of an animation
// is decoded on the user-interface thread, as it is shown.
constexpr qint64 kMaxAnimatedPixels = qint64(2048) * 2048;

// The bytes of a picture, handed out until the reader is to stop: then the
// input ends early and the reader finishes at once with what it has.
class TStoppableInput : public QIODevice
{
public:
    TStoppableInput(const QByteArray &bytes, const std::function<bool()> &stop)
        : m_bytes(bytes)
        , m_stop(stop)
    {
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool stopped() const { return m_stopped; }
    void setPieceSize(qint64 size) { m_piece = size; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_stopped || m_stop()) {
            m_stopped = true;
            return -1;
        }
        const qint64 n = std::min({maxSize, m_piece, qint64(m_bytes.size()) - pos()});
        if (n <= 0)
            return 0;
        std::memcpy(data, m_bytes.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_bytes;
    std::function<bool()> m_stop;
    qint64 m_piece = std::numeric_limits<qint64>::max();
    bool m_stopped = false;
};

// The pool of the picture reads. It is never deleted, so nothing waits for
// it when the program ends (the application waits for Qt's global pool).
QThreadPool *DecodePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return pool;
}

} // namespace

struct TPictureDecode::State
{
    std::atomic<bool> abandoned{false};
};

TPictureDecode::TPictureDecode(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

void TPictureDecode::abandon()
{
    m_state->abandoned.store(true);
}

bool TPictureDecode::abandoned() const
{
    return m_state->abandoned.load();
}

TDecodedPicture DecodePicture(const QByteArray &bytes, QSize target, const TDecodeLimits &limits,
                              const std::function<bool()> &abandoned)
{
    const QDeadlineTimer deadline(limits.timeoutMs);
    TStoppableInput input(bytes, [&] {
        return deadline.hasExpired() || IsProgramEnding() || (abandoned && abandoned());
    });
    input.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QImageReader reader(&input);
    TDecodedPicture decoded;
    const QSize full = reader.size();
    if (full.isValid() && qint64(full.width()) * full.height() > limits.maxPixels)
        return decoded;
    if (reader.format() == "jpeg")
        input.setPieceSize(kJpegInputPiece);
    if (full.isValid() && !target.isEmpty() && (full.width() > target.width() || full.height() > target.height()))
        reader.setScaledSize(target);
    const QImage image = reader.read();
    // A read that was cut short shows nothing rather than a part.
    if (input.stopped())
        return decoded;
    decoded.image = image;
    decoded.animated = reader.supportsAnimation() && reader.imageCount() != 1 && full.isValid()
                       && qint64(full.width()) * full.height() <= kMaxAnimatedPixels;
    return decoded;
}

std::shared_ptr<TPictureDecode> TPictureDecode::Start(const QByteArray &bytes, QSize target,
                                                      const TDecodeLimits &limits, QObject *receiver,
                                                      std::function<void(const TDecodedPicture &)> done)
{
    auto state = std::make_shared<State>();
    auto ticket = std::make_shared<TPictureDecode>(state);
    // Read and cleared on the user-interface thread only.
    auto guard = std::make_shared<QPointer<QObject>>(receiver);
    DecodePool()->start([state, guard, bytes, target, limits, done = std::move(done)]() mutable {
        const auto abandoned = [&state] { return state->abandoned.load(); };
        if (abandoned() || IsProgramEnding())
            return;
        TDecodedPicture decoded = DecodePicture(bytes, target, limits, abandoned);
        QCoreApplication *app = QCoreApplication::instance();
        if (abandoned() || IsProgramEnding() || !app)
            return;
        // The application outlives every icon: the result goes to it, and it
        // hands it on only while the icon is there and still wants it.
        QMetaObject::invokeMethod(
            app,
            [state, guard, decoded = std::move(decoded), done = std::move(done)] {
                if (*guard && !state->abandoned.load())
                    done(decoded);
            },
            Qt::QueuedConnection);
    });
    return ticket;
}

} // namespace korvel
