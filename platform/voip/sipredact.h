#pragma once
// SIP message texts as they may be shown or logged: the credentials of the
// authorisation headers are replaced.
#include <QString>

namespace korvel::voip {

// Every `Authorization` and `Proxy-Authorization` header line (any case, folded
// continuation lines included; the body is left alone) keeps its name and loses
// its value.
QString RedactSipMessage(const QString &message);

} // namespace korvel::voip
