// The request path of the user-interface service: HTTP headers, the SOAP
// envelope and every operation's parameters, with the limits of the plug-in's
// server. Each input is one connection's bytes.
#include "soapH.h"
#include "soapdriver/limitedservice.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct TInput
{
    const uint8_t *data;
    size_t size;
};

size_t readInput(soap *context, char *buffer, size_t room)
{
    auto *input = static_cast<TInput *>(context->user);
    const size_t n = input->size < room ? input->size : room;
    std::memcpy(buffer, input->data, n);
    input->data += n;
    input->size -= n;
    return n;
}

int discard(soap *, const char *, size_t)
{
    return SOAP_OK;
}

// Answers every operation with its defaults: only the reading is under test.
class FuzzService : public korvel::domelo::LimitedService
{
public:
    kwuService *copy() override { return nullptr; }
    int changeUISetup(ULONG64, char *, char *, nskwu__changeUISetupResponse &) override { return SOAP_OK; }
    int writeUISetup(ULONG64, char *, char *, nskwu__writeUISetupResponse &) override { return SOAP_OK; }
    int getVersion(ULONG64, nskwu__getVersionResponse &) override { return SOAP_OK; }
    int getPowerStatus(ULONG64, nskwu__getPowerStatusResponse &) override { return SOAP_OK; }
    int getUIConfig(ULONG64, char *, nskwu__getUIConfigResponse &) override { return SOAP_OK; }
    int setConfig(char *, char *, nskwu__setConfigResponse &) override { return SOAP_OK; }
    int getConfig(nskwu__getConfigResponse &) override { return SOAP_OK; }
    int showNotification(bool, ULONG64, unsigned short, unsigned short, unsigned short, unsigned short, char *,
                         nskwu__showNotificationResponse &) override
    {
        return SOAP_OK;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzService service;
    TInput input{data, size};
    service.user = &input;
    service.frecv = readInput;
    service.fsend = discard;
    // Fewer requests per connection than the server allows keep each input
    // quick; a request reads the same either way.
    service.max_keep_alive = 4;
    service.serve();
    service.destroy();
    return 0;
}
