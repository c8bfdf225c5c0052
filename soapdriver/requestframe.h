#pragma once
// How much of an HTTP request has arrived: enough to tell the reception
// whether a request is whole, so that a serving thread takes it only when it
// can be answered without waiting on its sender.
#include <cstddef>
#include <string_view>

namespace korvel::domelo {

enum class TFrame {
    // More of the request is still to come.
    Partial,
    // The head and the whole body (by its length or its last chunk).
    Whole,
    // The head has arrived and the body is larger than `keep`, or its
    // sender waits to be told to go on, or the head itself is larger: the
    // serving thread reads the rest at the sender's pace.
    Large,
};

// Judges the first bytes of a request. `keep` is the most the reception
// holds for one request.
TFrame FrameOf(std::string_view bytes, size_t keep);

} // namespace korvel::domelo
