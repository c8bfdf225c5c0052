#pragma once
// The kwu service with the limits on what one request may bring: gSOAP's
// own size, nesting and count limits, and a request whose header announces a
// body above kMaxRequestBytes is refused before gSOAP sizes anything from
// that length (it does so, for instance, to report the body of a head it
// does not serve). The server and the request fuzz target share it, so that
// the fuzz target reads requests as the server does.
#include "soapkwuService.h"

#include <cstddef>

namespace korvel::domelo {

class LimitedService : public kwuService
{
public:
    // A whole configuration fits, a flood or a deep nesting does not.
    static constexpr size_t kMaxRequestBytes = 32u << 20;
    static constexpr unsigned kMaxNesting = 64;
    static constexpr size_t kMaxOccurs = 100000;

    LimitedService();

protected:
    // Answers the request with `status` before the connection ends; the
    // fuzz target has nobody to answer.
    virtual void refuse(int status, const char *reason);

private:
    // gSOAP's header parser, followed by the check of the announced length.
    static int parse(::soap *context);

    int (*parseHeader_)(::soap *) = nullptr;
};

} // namespace korvel::domelo
