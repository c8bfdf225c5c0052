#pragma once
// A notice from any thread that runs a handler on the thread that owns the
// object (the GUI thread). The notice carries nothing: what it is about is
// handed over separately, under a lock. A notice still queued when the
// object goes is dropped.
#include <QObject>

#include <functional>

namespace korvel {

class TEndNotices : public QObject
{
    Q_OBJECT
public:
    explicit TEndNotices(std::function<void()> handler);
    // Callable from any thread.
    void Post();

private:
    Q_INVOKABLE void Deliver();

    std::function<void()> m_handler;
};

} // namespace korvel
