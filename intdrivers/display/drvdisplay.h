#pragma once
// The display driver (`display`): dims every screen through its gamma ramp
// and flashes the brightness between two levels.
#include "intdrivers/actiondriver.h"
#include "platform/display/displaygamma.h"

#include <QTimer>

namespace korvel {

// Brightness runs from 128 (about half) to 255 (the normal ramp).
constexpr int kMinBrightness = 128;
constexpr int kMaxBrightness = 255;
// Whole-screen flashing faster than three flashes a second can set off
// seizures; a shorter flash time is raised to this.
constexpr int kMinFlashTime = 333;

int LimitBrightness(int value);
// Entry i of every channel is brightness x i.
platform::GammaRamp BrightnessRamp(int brightness);

class TDrvDisplay : public TActionDriver
{
public:
    explicit TDrvDisplay(xml::Node settings);
    // Gives every screen its full brightness back.
    ~TDrvDisplay() override;

    int Brightness() const { return m_brightness; }
    bool IsFlashing() const { return fTimer.isActive(); }
    int FlashTime() const { return fTimer.interval(); }

protected:
    bool RunAction(const QString &action, xml::Node data) override;

private:
    bool ChangeGammaBrightness(xml::Node data);
    bool StartFlash(xml::Node data);
    bool StopFlash();
    void FlashTick();
    // False, with a status line, when no screen took the brightness.
    bool Apply(int brightness);

    int m_brightness = kMaxBrightness;
    bool ShowHigh = false;
    int fHighB = kMinBrightness;
    int fLowB = kMaxBrightness;
    // What stopflash gives back: full brightness until a flash saved another.
    int fOldB = kMaxBrightness;
    QTimer fTimer;
};

} // namespace korvel
