#include "core/common/hostlookup.h"

#include "core/common/tick.h"

#include <QThread>

#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <netdb.h>

namespace korvel {

namespace {

constexpr int kSlice = 20;   // ms between looks at the look-up and the cancel test

// One look-up; the C library writes into it until it ends.
struct Lookup
{
    std::string name;
    addrinfo hints{};
    gaicb request{};
    ~Lookup()
    {
        if (request.ar_result)
            ::freeaddrinfo(request.ar_result);
    }
};

// Look-ups given up before they ended stay until the C library is done with
// them and are freed by a later look-up. The list is never destroyed, so
// nothing the library may still write to goes at the program's end.
std::mutex g_abandonedLock;
std::list<std::unique_ptr<Lookup>> &abandoned()
{
    static auto *list = new std::list<std::unique_ptr<Lookup>>;
    return *list;
}

void freeEnded()
{
    const std::lock_guard guard(g_abandonedLock);
    abandoned().remove_if([](const std::unique_ptr<Lookup> &lookup) {
        return ::gai_error(&lookup->request) != EAI_INPROGRESS;
    });
}

void giveUp(std::unique_ptr<Lookup> lookup)
{
    ::gai_cancel(&lookup->request);
    if (::gai_error(&lookup->request) != EAI_INPROGRESS)
        return;
    const std::lock_guard guard(g_abandonedLock);
    abandoned().push_back(std::move(lookup));
}

bool firstIPv4(const addrinfo *list, sockaddr_in &address)
{
    for (const addrinfo *a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(address)) {
            std::memcpy(&address, a->ai_addr, sizeof(address));
            return true;
        }
    }
    return false;
}

} // namespace

bool LookUpIPv4(const QString &host, int timeoutMs, const std::function<bool()> &cancelled, sockaddr_in &address)
{
    freeEnded();
    auto lookup = std::make_unique<Lookup>();
    lookup->name = host.toStdString();
    lookup->hints.ai_family = AF_INET;
    lookup->request.ar_name = lookup->name.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb *list[] = {&lookup->request};
    if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0)
        return false;
    const uint32_t start = TickCount();
    while (::gai_error(&lookup->request) == EAI_INPROGRESS) {
        if (TickDiff(TickCount(), start) >= uint32_t(qMax(timeoutMs, 0)) || (cancelled && cancelled())) {
            giveUp(std::move(lookup));
            return false;
        }
        QThread::msleep(kSlice);
    }
    return ::gai_error(&lookup->request) == 0 && firstIPv4(lookup->request.ar_result, address);
}

} // namespace korvel
