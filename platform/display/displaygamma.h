#pragma once
// The gamma ramps of the screens. The program installs the XRandR one at
// start; until then (and so in every test that does not install its own)
// nothing touches the screens.
#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>

namespace korvel::platform {

// One ramp of 256 16-bit entries, the same for red, green and blue.
using GammaRamp = std::array<uint16_t, 256>;

class DisplayGamma
{
public:
    virtual ~DisplayGamma();
    // Sets the ramp on every screen (every CRTC); returns how many took it.
    virtual int SetGammaRamp(const GammaRamp &ramp) = 0;
};

// The ramps of the X server `displayName` (empty: $DISPLAY) through XRandR,
// resampled to each CRTC's ramp size. Screens it cannot reach are skipped.
std::unique_ptr<DisplayGamma> MakeXRandrGamma(const QByteArray &displayName = QByteArray());

// The installed one; a do-nothing one when none is installed.
DisplayGamma &CurrentDisplayGamma();
// Installs `gamma` (null: the do-nothing one) and returns the previous one.
std::unique_ptr<DisplayGamma> SetDisplayGamma(std::unique_ptr<DisplayGamma> gamma);

} // namespace korvel::platform
