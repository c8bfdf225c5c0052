// Telling a whole request from part of one, as the service's reception
// does before a serving thread takes it.
#include "soapdriver/requestframe.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using korvel::domelo::FrameOf;
using korvel::domelo::TFrame;

// The reception hands a request over once it can be answered without
// waiting on its sender.
TEST(RequestFrame, WholePartialAndLarge)
{
    // The head has no blank line yet, so alone it is unfinished; the cases add further fields and
    // the line that ends it.
    const std::string post = "POST / HTTP/1.1\r\nHost: x\r\n";
    // Verdicts for a limit of 4096 bytes. A declared length of 4097 is Large although only two
    // bytes came. With Expect and no body yet, 9 bytes are Large too, since the sender would wait
    // for a reply; once "abc" has come, the request is merely Partial. Chunk sizes are
    // hexadecimal: "30" announces 48 bytes, of which 3 are there. A chunk size too big for a
    // number counts as Whole, because waiting for more would not help.
    const struct {
        const char *name;
        std::string bytes;
        TFrame frame;
    } cases[] = {
        {"head still arriving", post, TFrame::Partial},
        {"GET without a body", "GET /?wsdl HTTP/1.1\r\nHost: x\r\n\r\n", TFrame::Whole},
        {"bare line feeds", "GET / HTTP/1.0\nHost: x\n\n", TFrame::Whole},
        {"body by its length", post + "content-length: 5\r\n\r\nabcde", TFrame::Whole},
        {"body still arriving", post + "Content-Length: 6\r\n\r\nabcde", TFrame::Partial},
        {"body larger than kept", post + "Content-Length: 4097\r\n\r\nab", TFrame::Large},
        {"sender waits to go on", post + "Expect: 100-continue\r\nContent-Length: 9\r\n\r\n", TFrame::Large},
        {"sender went on", post + "Expect: 100-continue\r\nContent-Length: 9\r\n\r\nabc", TFrame::Partial},
        {"length beyond any number", post + "Content-Length: 99999999999999999999999\r\n\r\n", TFrame::Large},
        {"head larger than kept", post + std::string(5000, 'x'), TFrame::Large},
        {"chunks complete", post + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", TFrame::Whole},
        {"chunks with a trailer", post + "Transfer-Encoding: chunked\r\n\r\n0\r\nX: y\r\n\r\n", TFrame::Whole},
        {"chunk still arriving", post + "Transfer-Encoding: chunked\r\n\r\n30\r\nabc", TFrame::Partial},
        {"last chunk without its end", post + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n", TFrame::Partial},
        {"chunk size beyond any number", post + "Transfer-Encoding: chunked\r\n\r\nfffffffffffffffffffff\r\nab",
         TFrame::Whole},
    };
    // The casts let a failed comparison print the verdicts as numbers.
    for (const auto &c : cases)
        EXPECT_EQ(int(FrameOf(c.bytes, 4096)), int(c.frame)) << c.name;
}

} // namespace
