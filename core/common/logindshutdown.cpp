#include "core/common/shutdown.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>

namespace korvel {

namespace {

constexpr int kCallTimeoutMs = 5000;

QDBusMessage ManagerCall(const QString &method, const QVariantList &args, bool interactive)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), method);
    call.setArguments(args);
    // A forced request never waits for a polkit prompt that the user may not
    // be able to answer.
    call.setInteractiveAuthorizationAllowed(interactive);
    return QDBusConnection::systemBus().call(call, QDBus::Block, kCallTimeoutMs);
}

bool Succeeded(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

bool LogindShutdown::shutdown(const QString &message, bool reboot, bool force, int timeoutSeconds)
{
    if (!QDBusConnection::systemBus().isConnected())
        return false;
    const bool interactive = !force;
    if (timeoutSeconds > 0) {
        // The wall message is a courtesy; its failure does not stop the request.
        ManagerCall(QStringLiteral("SetWallMessage"), {message, true}, interactive);
        const quint64 when = quint64(QDateTime::currentMSecsSinceEpoch() + qint64(timeoutSeconds) * 1000) * 1000;
        const QDBusMessage reply = ManagerCall(QStringLiteral("ScheduleShutdown"),
                                               {reboot ? QStringLiteral("reboot") : QStringLiteral("poweroff"),
                                                QVariant::fromValue(when)},
                                               interactive);
        if (Succeeded(reply))
            return true;
        // Only a logind without scheduling falls back to acting at once.
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
            return false;
    }
    return Succeeded(ManagerCall(reboot ? QStringLiteral("Reboot") : QStringLiteral("PowerOff"),
                                 {interactive}, interactive));
}

} // namespace korvel
