#pragma once
// Which requests reach the engine at all. The engine keeps something for
// every address that sends it a request and crashes on some it has no use
// for, so the guard answers or refuses, before the engine reads them:
//   - OPTIONS: answered 200 (with the methods taken) by the guard itself;
//   - a method the telephone does not use (SUBSCRIBE, NOTIFY, REFER,
//     PUBLISH, REGISTER, ...): 405 Method Not Allowed;
//   - while a call runs, a request that belongs to none of the calls and
//     does not come from the registrar: 486 Busy Here for an INVITE, else
//     480 Temporarily Unavailable (an ACK is never answered); a response
//     from there is dropped.
#include "platform/voip/sipbodyscreen.h"
#include "platform/voip/siprequest.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace korvel::voip {

// What the guard knows of the telephone's state.
struct TSipAdmissionState
{
    int calls = 0;                         // calls in progress
    std::vector<QByteArray> callIds;       // their Call-IDs, as far as known
    std::vector<QString> registrar;        // "address:port" of the registrar
};

TSipRefusal SipAdmissionRefusal(const TSipMessage &message, const QString &source, const TSipAdmissionState &state);

} // namespace korvel::voip
