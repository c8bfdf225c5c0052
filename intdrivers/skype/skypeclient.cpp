/*
 * Hands out Skype clients through one replaceable factory. MakeSkypeClient asks the installed
 * factory first and, when none is set, makes a client that refuses requests and answers queries
 * with empty values. Installing a factory affects only clients made afterwards.
 */
#include "intdrivers/skype/skypeclient.h"

namespace korvel {

namespace {

// This platform has no Skype client: nothing runs and nothing can start.
class NoSkypeClient final : public SkypeClient
{
public:
    void SetEvents(Events) override {}
    bool IsRunning() override { return false; }
    bool Start() override { return false; }
    bool Attach(int, bool) override { return false; }
    void SetTimeout(int) override {}
    bool SetSilentMode(bool) override { return false; }
    void SetMute(bool) override {}
    void SetAutomaticGainControl(bool) override {}
    void SetEchoCancellation(bool) override {}
    std::optional<int> PlaceCall(const QString &) override { return std::nullopt; }
    bool AnswerCall(int) override { return false; }
    bool FinishCall(int) override { return false; }
    QString CallPartnerHandle(int) override { return QString(); }
    QString CallPartnerDisplayName(int) override { return QString(); }
    bool UserOnlineStatus(const QString &, int &) override { return false; }
    QString OnlineStatusText(int) override { return QString(); }
    QString CallStatusText(int) override { return QString(); }
    bool OwnsForegroundWindow() override { return false; }
};

SkypeClientFactory &factory()
{
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    // It starts empty, which selects the shipped client.
    static SkypeClientFactory f;
    return f;
}

} // namespace

SkypeClient::~SkypeClient() = default;

std::unique_ptr<SkypeClient> MakeSkypeClient()
{
    return factory() ? factory()() : std::make_unique<NoSkypeClient>();
}

SkypeClientFactory SetSkypeClientFactory(SkypeClientFactory f)
{
    // After the swap `f` holds the previous factory, which the caller can pass back later to
    // restore it.
    std::swap(f, factory());
    return f;
}

} // namespace korvel
