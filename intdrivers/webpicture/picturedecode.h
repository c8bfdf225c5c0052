#pragma once
// Reading a picture away from the user-interface thread, bounded in time
// and size. A picture is read on a pool of the driver's own that nobody
// waits for: the end of the program never waits for a picture. A read that
// a newer one replaces, or that the end of the program overtakes, is
// abandoned: it stops at its next read of input, and its result is dropped.
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>

#include <functional>
#include <memory>

namespace korvel {

// A picture as a worker thread read it.
struct TDecodedPicture
{
    QImage image;
    bool animated = false;
};

struct TDecodeLimits
{
    // A read that takes longer ends without a picture.
    int timeoutMs = 10000;
    // A larger picture (its own size, before scaling) is not read at all:
    // reading a progressive picture holds all of its pixels at once.
    qint64 maxPixels = qint64(8192) * 8192;
};

class TPictureDecode
{
public:
    // Reads `bytes` at `target` (a smaller picture keeps its own size) on a
    // worker thread. `done` runs on the user-interface thread, only while
    // `receiver` exists and the read was not abandoned.
    static std::shared_ptr<TPictureDecode> Start(const QByteArray &bytes, QSize target, const TDecodeLimits &limits,
                                                 QObject *receiver, std::function<void(const TDecodedPicture &)> done);
    // Stops the read as soon as it asks for input again; `done` never runs.
    void abandon();
    bool abandoned() const;

    struct State;
    explicit TPictureDecode(std::shared_ptr<State> state);

private:
    std::shared_ptr<State> m_state;
};

// Reads a picture in the calling thread, at `target`; an empty image when it
// is too large, unreadable, takes longer than the limit or `abandoned`
// turns true meanwhile.
TDecodedPicture DecodePicture(const QByteArray &bytes, QSize target, const TDecodeLimits &limits,
                              const std::function<bool()> &abandoned = {});

} // namespace korvel
