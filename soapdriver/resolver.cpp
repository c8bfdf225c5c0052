// Bounded host name look-ups through the C library's asynchronous resolver.
#include "resolver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>

namespace korvel::domelo {

namespace {

using Clock = std::chrono::steady_clock;

// One asynchronous look-up; the C library writes into it until it ends.
struct TLookup
{
    // Owns the characters that request.ar_name points into, so it must neither change nor go away
    // while the library may still read the name.
    std::string name;
    // Reached through request.ar_request; like the name, it has to live as long as the look-up,
    // which is why the whole struct sits on the heap and only its unique_ptr is moved.
    addrinfo hints{};
    gaicb request{};
};

// Look-ups given up before they ended. They stay allocated until the C
// library is done with them, and are freed by a later look-up; the list
// itself is never destroyed, so that nothing the library may still write
// to is freed when the plug-in is unloaded.
std::mutex g_abandonedLock;
std::list<std::unique_ptr<TLookup>> &abandoned()
{
    // Allocated with new and left without an owner, so no static destructor runs for it.
    static auto *list = new std::list<std::unique_ptr<TLookup>>;
    return *list;
}

// Clearing ar_result after the free makes a second call harmless. A look-up that failed has no
// result and passes through untouched.
void release(TLookup &lookup)
{
    if (lookup.request.ar_result)
        freeaddrinfo(lookup.request.ar_result);
    lookup.request.ar_result = nullptr;
}

void freeEnded()
{
    std::lock_guard guard(g_abandonedLock);
    // EAI_INPROGRESS means that the library may still write to the entry, so it stays for a later
    // pass. Whatever else gai_error() reports, success included, ends the look-up, and its result
    // is freed with it.
    abandoned().remove_if([](const std::unique_ptr<TLookup> &lookup) {
        if (gai_error(&lookup->request) == EAI_INPROGRESS)
            return false;
        release(*lookup);
        return true;
    });
}

void giveUp(std::unique_ptr<TLookup> lookup)
{
    // Freed at once only when both answers agree that the library has finished. A look-up that a
    // resolver thread is already working on cannot be cancelled, so it goes to the abandoned list.
    if (gai_cancel(&lookup->request) != EAI_NOTCANCELED && gai_error(&lookup->request) != EAI_INPROGRESS) {
        release(*lookup);
        return;
    }
    std::lock_guard guard(g_abandonedLock);
    abandoned().push_back(std::move(lookup));
}

std::vector<TAddress> addressesOf(const addrinfo *list)
{
    std::vector<TAddress> result;
    for (const addrinfo *a = list; a; a = a->ai_next) {
        // The length test keeps the memcpy below within sockaddr_storage. Families other than IPv4
        // and IPv6 have no text form here and are skipped.
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        TAddress address;
        std::memcpy(&address.address, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ai_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr, text, sizeof text);
        else
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(a->ai_addr)->sin6_addr, text, sizeof text);
        address.text = text;
        // Duplicates are told by their numeric text. The first one stays, so the resolver's order
        // is kept.
        const bool seen = std::any_of(result.begin(), result.end(),
                                      [&](const TAddress &other) { return other.text == address.text; });
        if (!seen)
            result.push_back(std::move(address));
    }
    return result;
}

} // namespace

std::vector<TAddress> NumericAddress(const std::string &host)
{
    addrinfo hints{};
    // Without a socket type getaddrinfo() may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo *list = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0)
        return {};
    std::vector<TAddress> result = addressesOf(list);
    freeaddrinfo(list);
    return result;
}

TAddress WithPort(TAddress address, int port)
{
    // The port is stored in network byte order, in the field that belongs to the family. An
    // address of another family comes back unchanged.
    if (address.address.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in &>(address.address).sin_port = htons(uint16_t(port));
    else if (address.address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 &>(address.address).sin6_port = htons(uint16_t(port));
    return address;
}

std::vector<TAddress> Resolve(const std::string &host, Clock::time_point deadline, const std::atomic<bool> *cut)
{
    // A numeric host needs no look-up and ignores deadline and cut. An empty host returns here
    // too, with an empty list.
    if (std::vector<TAddress> direct = NumericAddress(host); !direct.empty() || host.empty())
        return direct;
    freeEnded();
    auto lookup = std::make_unique<TLookup>();
    lookup->name = host;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->request.ar_name = lookup->name.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb *list[] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0)
        return {};
    // Waited for in short slices, so that a cut is seen soon.
    constexpr auto kSlice = std::chrono::milliseconds(50);
    while (gai_error(&lookup->request) == EAI_INPROGRESS) {
        const auto left = deadline - Clock::now();
        if ((cut && cut->load()) || left <= Clock::duration::zero()) {
            // After the move lookup is null, so the function has to return without touching it
            // again.
            giveUp(std::move(lookup));
            return {};
        }
        // The shorter of the time left and one slice: with 1.2 s left it waits 50 ms, with 20 ms
        // left just 20 ms.
        const auto slice = std::chrono::duration_cast<std::chrono::nanoseconds>(std::min<Clock::duration>(left, kSlice));
        timespec wait{time_t(slice.count() / 1000000000), long(slice.count() % 1000000000)};
        // The return value is not needed: the loop asks gai_error() again, so a wake-up by a
        // signal merely costs another turn.
        gai_suspend(list, 1, &wait);
    }
    std::vector<TAddress> result;
    if (gai_error(&lookup->request) == 0)
        result = addressesOf(lookup->request.ar_result);
    release(*lookup);
    return result;
}

} // namespace korvel::domelo
