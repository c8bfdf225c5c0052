/*
 * Keeps one process-wide gamma object, created on first use as a do-nothing one and never null, so
 * callers need no check.
 */
#include "platform/display/displaygamma.h"

namespace korvel::platform {

namespace {

class NoDisplayGamma final : public DisplayGamma
{
public:
    int SetGammaRamp(const GammaRamp &) override { return 0; }
};

std::unique_ptr<DisplayGamma> &installed()
{
    static std::unique_ptr<DisplayGamma> gamma = std::make_unique<NoDisplayGamma>();
    return gamma;
}

} // namespace

DisplayGamma::~DisplayGamma() = default;

DisplayGamma &CurrentDisplayGamma() { return *installed(); }

std::unique_ptr<DisplayGamma> SetDisplayGamma(std::unique_ptr<DisplayGamma> gamma)
{
    if (!gamma)
        gamma = std::make_unique<NoDisplayGamma>();
    // The former object goes to the caller; references from CurrentDisplayGamma() last only as
    // long as it does.
    std::swap(gamma, installed());
    return gamma;
}

} // namespace korvel::platform
