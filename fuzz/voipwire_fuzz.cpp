// The stream from the VoIP helper process (or, on the helper's side, from the
// driver): a helper that the network has driven mad may write anything.
// The first byte chooses how the stream is cut into reads.
#include "platform/voip/voipwire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace korvel::voip;

namespace {

// What is read and written again reads back as the same bytes.
void checkRoundTrip(const wire::Message &message)
{
    const QByteArray frame = wire::Encode(message);
    if (frame.size() > wire::kMaxMessage + 4)
        std::abort();
    wire::Reader again;
    wire::Message copy;
    if (!again.feed(frame.constData(), frame.size()) || !again.takeNext(copy) || again.takeNext(copy))
        std::abort();
    if (wire::Encode(copy) != frame)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype chunk = 1 + data[0] % 64;
    const char *stream = reinterpret_cast<const char *>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    wire::Reader reader;
    for (qsizetype at = 0; at < length; at += chunk) {
        if (!reader.feed(stream + at, qMin(chunk, length - at)))
            break;
    }
    wire::Message message;
    while (reader.takeNext(message)) {
        checkRoundTrip(message);
        wire::EventOf(message);
        wire::SettingsOf(message);
        checkRoundTrip(wire::EventMessage(wire::EventOf(message)));
        checkRoundTrip(wire::SettingsMessage(wire::SettingsOf(message)));
    }
    return 0;
}
