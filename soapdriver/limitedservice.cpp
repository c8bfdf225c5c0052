// The request limits of the kwu service.
#include "limitedservice.h"

namespace korvel::domelo {

LimitedService::LimitedService()
    // Texts cross the plug-in interface as UTF-8: the strings that gSOAP
    // reads and writes hold UTF-8, not Latin-1.
    : kwuService(SOAP_C_UTFSTRING)
{
    recv_maxlength = kMaxRequestBytes;
    maxlength = long(kMaxRequestBytes);
    maxlevel = kMaxNesting;
    maxoccurs = kMaxOccurs;
    parseHeader_ = fparse;
    fparse = parse;
}

void LimitedService::refuse(int, const char *)
{
}

// The length is checked whatever the parser concluded: gSOAP reads the body
// also after a header it refused.
int LimitedService::parse(::soap *context)
{
    auto *self = static_cast<LimitedService *>(context);
    const int error = self->parseHeader_(context);
    if (context->length <= kMaxRequestBytes)
        return error;
    self->refuse(413, "Content Too Large");
    // Nothing of gSOAP's own follows: no answer, no body read.
    return SOAP_STOP;
}

} // namespace korvel::domelo
