#include "intdrivers/timers/drvtimer.h"

#include <QPointer>

namespace korvel {

namespace {

QString keyOf(const QString &id) { return id.toLower(); }

} // namespace

TDrvTimer::TDrvTimer(xml::Node settings)
    : TActionDriver(settings)
{
}

TDrvTimer::~TDrvTimer() = default;

bool TDrvTimer::RunAction(const QString &action, xml::Node data)
{
    if (action == u"start")
        return Start(data);
    if (action == u"stop")
        return Stop(data);
    return false;
}

bool TDrvTimer::IsRunning(const QString &id) const
{
    const auto it = TimerList.find(keyOf(id));
    // A periodic timer paused while its command waits runs all the same.
    return it != TimerList.end() && (it->second->Timer->isActive() || it->second->Periodic);
}

int TDrvTimer::RemainingTime(const QString &id) const
{
    const auto it = TimerList.find(keyOf(id));
    return it == TimerList.end() ? -1 : it->second->Timer->remainingTime();
}

TDrvTimer::TTimerInfo &TDrvTimer::FindOrCreateTimer(const QString &id)
{
    std::unique_ptr<TTimerInfo> &slot = TimerList[keyOf(id)];
    if (!slot) {
        slot = std::make_unique<TTimerInfo>();
        slot->Timerid = id;
        slot->Timer = std::make_unique<QTimer>();
        const QString key = keyOf(id);
        QObject::connect(slot->Timer.get(), &QTimer::timeout, [this, key] { Expired(key); });
    }
    return *slot;
}

bool TDrvTimer::Start(xml::Node data)
{
    const QString id = xml::ReadString(data, "id");
    const int time = xml::ReadInteger(data, "time", -1);
    const xml::Node command = xml::Child(data, "command");
    if (id.isEmpty() || !command || time <= 0)
        return false;
    TTimerInfo &info = FindOrCreateTimer(id);
    info.Commandnode = xml::OwnedNode::copyOf(command);
    info.Periodic = xml::ReadBool(data, "periodic", false);
    // A running timer keeps its countdown unless its interval changes
    // (setting the interval of a running QTimer starts it anew).
    if (info.Timer->interval() != time)
        info.Timer->setInterval(time);
    if (!info.Timer->isActive())
        info.Timer->start();
    return true;
}

bool TDrvTimer::Stop(xml::Node data)
{
    const QString id = xml::ReadString(data, "id");
    if (id.isEmpty())
        return false;
    return DeleteTimer(id) || xml::ReadBool(data, "noerrors", false);
}

bool TDrvTimer::DeleteTimer(const QString &id)
{
    const auto it = TimerList.find(keyOf(id));
    if (it == TimerList.end())
        return false;
    it->second->Timer->stop();
    TimerList.erase(it);
    return true;
}

void TDrvTimer::Expired(const QString &key)
{
    const auto it = TimerList.find(key);
    if (it == TimerList.end())
        return;
    TTimerInfo &info = *it->second;
    if (!info.Periodic)
        info.Timer->stop();
    // A periodic timer does not queue its command again while the one it
    // queued before still waits: a timer faster than its command would fill
    // the queue without end and keep input waiting behind it. It pauses
    // until that command has run, so that a thousand such timers cost the
    // event loop nothing meanwhile.
    if (info.Periodic && !info.Queued.expired()) {
        info.Timer->stop();
        return;
    }
    if (info.Periodic && SendHeldCmd) {
        const std::shared_ptr<void> token(nullptr, [timer = QPointer<QTimer>(info.Timer.get())](void *) {
            // A periodic timer stopped otherwise has been deleted.
            if (timer)
                QMetaObject::invokeMethod(timer.data(), [timer] {
                    if (timer && !timer->isActive())
                        timer->start();
                });
        });
        if (SendHeldCmd(info.Commandnode.node(), {QStringLiteral("%timerid%")}, {info.Timerid}, token))
            info.Queued = token;
    } else if (SendCmd) {
        SendCmd(info.Commandnode.node(), {QStringLiteral("%timerid%")}, {info.Timerid});
    }
    if (!info.Periodic) {
        // The timer is the sender of the signal being handled: it goes
        // once the handling is over.
        info.Timer.release()->deleteLater();
        TimerList.erase(it);
    }
}

} // namespace korvel
