// Which requests reach the engine at all (see sipadmission.h).
#include "platform/voip/sipadmission.h"

#include <algorithm>

namespace korvel::voip {

namespace {

bool taken(std::string_view method)
{
    for (const char *m : {"INVITE", "ACK", "BYE", "CANCEL", "MESSAGE", "UPDATE", "PRACK", "INFO"})
        if (SipSameText(method, m))
            return true;
    return false;
}

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())).left(40); }

bool belongsToACall(const TSipMessage &message, const TSipAdmissionState &state)
{
    const TSipHeader *callId = message.find("Call-ID", 'i');
    if (!callId || callId->value.empty())
        return false;
    const QByteArray id(callId->value.data(), qsizetype(callId->value.size()));
    return std::find(state.callIds.cbegin(), state.callIds.cend(), id) != state.callIds.cend();
}

} // namespace

TSipRefusal SipAdmissionRefusal(const TSipMessage &message, const QString &source, const TSipAdmissionState &state)
{
    const bool known = state.calls == 0 || belongsToACall(message, state)
                       || std::find(state.registrar.cbegin(), state.registrar.cend(), source) != state.registrar.cend();
    // A response is never answered; one from outside the calls would only
    // cost the engine memory for its sender.
    if (message.isResponse())
        return known ? TSipRefusal{} : TSipRefusal{QStringLiteral("a response from outside the call"), 0};
    const std::string_view method = message.method();
    if (SipSameText(method, "OPTIONS"))
        return {QStringLiteral("an OPTIONS request"), 200, false};
    if (!taken(method))
        return {QStringLiteral("a %1 request").arg(text(method)), 405};
    if (known)
        return {};
    const int code = SipSameText(method, "ACK") ? 0 : SipSameText(method, "INVITE") ? 486 : 480;
    return {QStringLiteral("a %1 request from outside the call").arg(text(method)), code};
}

} // namespace korvel::voip
