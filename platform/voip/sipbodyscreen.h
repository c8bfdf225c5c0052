#pragma once
// Requests whose body the engine cannot survive, found cheaply before it
// reads them, and the refusal that the sender understands. The engine
// crashes on a multipart body, throws out of its loop on a typing notice
// that is not XML, and crashes when a call whose offer holds two audio
// streams is taken; the telephone shows plain text only. So a request is
// refused when its body is
//   - multipart, or not plain text in a MESSAGE, or not SDP in an INVITE,
//     UPDATE or PRACK: 415 Unsupported Media Type;
//   - an offer with more than one audio stream: 488 Not Acceptable Here.
// An ACK is never answered.
#include <QByteArray>
#include <QString>

#include <string_view>

namespace korvel::voip {

struct TSipRefusal
{
    QString fault;  // empty: the engine may read the request
    int code = 0;   // the status to answer with; 0 = none
    bool report = true;  // worth a line in the status log
};

TSipRefusal SipBodyRefusal(std::string_view datagram);

// The methods that the telephone takes (the guard answers OPTIONS itself).
inline constexpr char kSipAllowedMethods[] = "INVITE, ACK, BYE, CANCEL, MESSAGE, UPDATE, PRACK, INFO, OPTIONS";

// The response of `code` to the request `datagram` (its Via headers, From,
// To with a tag, Call-ID and CSeq), empty when the request lacks one of them.
// A refusal (400 and over), or 200 to an OPTIONS request.
QByteArray SipRefusalAnswer(std::string_view datagram, int code);

// The request's Call-ID, empty when it has none (or it is a response).
QByteArray SipCallId(std::string_view datagram);
// The request's method, empty for a response.
QByteArray SipMethod(std::string_view datagram);

} // namespace korvel::voip
