/*
 * Sets the brightness of the screens by writing linear gamma ramps, and flashes by swapping two
 * levels on a timer. All changes pass through Apply, which also records the level that relative
 * changes and flashing start from.
 */
#include "intdrivers/display/drvdisplay.h"

#include "core/common/status.h"

#include <algorithm>

namespace korvel {

int LimitBrightness(int value) { return std::clamp(value, kMinBrightness, kMaxBrightness); }

// Brightness 255 ends the ramp at 255 x 255 = 65025 and 128 ends it at 32640, so limited values
// fit the 16-bit entries.
platform::GammaRamp BrightnessRamp(int brightness)
{
    platform::GammaRamp ramp{};
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint16_t(brightness * int(i));
    return ramp;
}

TDrvDisplay::TDrvDisplay(xml::Node settings)
    : TActionDriver(settings)
{
    QObject::connect(&fTimer, &QTimer::timeout, [this] { FlashTick(); });
}

TDrvDisplay::~TDrvDisplay()
{
    fTimer.stop();
    Apply(kMaxBrightness);
}

bool TDrvDisplay::RunAction(const QString &action, xml::Node data)
{
    if (action == u"changegammabrightness")
        return ChangeGammaBrightness(data);
    if (action == u"startflash")
        return StartFlash(data);
    if (action == u"stopflash")
        return StopFlash();
    return false;
}

bool TDrvDisplay::Apply(int brightness)
{
    // Recorded before the ramp is set, so a later "add" counts from this level even if no screen
    // took it.
    m_brightness = brightness;
    if (platform::CurrentDisplayGamma().SetGammaRamp(BrightnessRamp(brightness)) > 0)
        return true;
    // A display without gamma ramps (no XRandR, no screen reached): the
    // action did nothing, which its command must hear.
    AddStatus(QStringLiteral("DISPLAY: ERR no screen takes a brightness"));
    return false;
}

// A missing or unreadable number, or one outside -127 to 255, is refused; the rest is clamped
// after the type is applied. From 255, "add" -127 gives 128, and so does "abs" 50.
bool TDrvDisplay::ChangeGammaBrightness(xml::Node data)
{
    const xml::Node node = xml::Child(data, "brightness");
    bool ok = false;
    const int value = node ? xml::ToInteger(xml::Text(node), &ok) : 0;
    if (!ok || value < -127 || value > 255)
        return false;
    const QString type = xml::AttributeText(node, "type", QStringLiteral("abs"));
    if (xml::SameText(type, QStringLiteral("abs")))
        return Apply(LimitBrightness(value));
    if (xml::SameText(type, QStringLiteral("add")))
        return Apply(LimitBrightness(m_brightness + value));
    return false;
}

bool TDrvDisplay::StartFlash(xml::Node data)
{
    fTimer.setInterval(std::max(xml::ReadInteger(data, "flashtime", 500), kMinFlashTime));
    fHighB = LimitBrightness(xml::ReadInteger(data, "minbrightness", kMinBrightness));
    fLowB = LimitBrightness(xml::ReadInteger(data, "maxbrightness", kMaxBrightness));
    // A second startflash during a flash changes levels and time but keeps the saved brightness;
    // otherwise a flash level would be saved as the one to restore.
    if (!fTimer.isActive())
        fOldB = m_brightness;
    if (!Apply(fHighB))
        return false;
    ShowHigh = true;
    fTimer.start();
    return true;
}

bool TDrvDisplay::StopFlash()
{
    fTimer.stop();
    Apply(fOldB);
    return true;
}

void TDrvDisplay::FlashTick()
{
    // StartFlash has already shown fHighB and set ShowHigh, so the first tick switches to fLowB.
    Apply(ShowHigh ? fLowB : fHighB);
    ShowHigh = !ShowHigh;
}

} // namespace korvel
