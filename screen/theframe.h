#pragma once
// The highlight frame: a coloured ring around the focused entry's object,
// a child of the main window's client area. Its place and thickness are
// virtual coordinates, scaled to the client area on each axis.
//
// The ring lies outside the framed rectangle. The hole in it is either
// see-through (BGColor clear: a widget mask, so the framed object shows and
// takes pointer input through it) or filled with BGColor, covering the
// object. A non-native widget: it never asks for a window handle.
#include "core/common/types.h"

#include <QTimer>
#include <QWidget>

namespace korvel {

class TTheFrame;

// Holds a signal colour on the frame for a minimum time: a colour asked for
// while a hold runs waits until the hold ends, and then the latest one wins.
class tTFrameColor : public QObject
{
    Q_OBJECT

public:
    explicit tTFrameColor(TTheFrame *frame);

    // The pending colour: applied at once unless a hold runs.
    TColor Framecolor() const { return m_pending; }
    void setFramecolor(TColor color);

    // Asks for `color`; with `minTime` > 0 (milliseconds) a new hold starts
    // now, replacing a running one.
    void SetTimedFrameColor(int minTime, TColor color);
    // Ends a running hold by applying the pending colour.
    void SetColorNow();

    bool IsHolding() const { return m_timer.isActive(); }

private:
    friend class TTheFrame;
    void colorStep();

    TTheFrame *m_frame;
    QTimer m_timer;
    TColor m_pending;
};

class TTheFrame : public QWidget
{
    Q_OBJECT

public:
    // `parent` is the main window's client area; the frame measures itself
    // against the parent's rectangle.
    explicit TTheFrame(QWidget *parent);
    ~TTheFrame() override;

    // The framed rectangle in virtual units. Each writer also stores the
    // window value; nothing is laid out until AdjustSizes.
    int VirtualXPos() const { return m_vXPos; }
    int VirtualYPos() const { return m_vYPos; }
    int VirtualXWidth() const { return m_vXWidth; }
    int VirtualYWidth() const { return m_vYWidth; }
    void setVirtualXPos(int value);
    void setVirtualYPos(int value);
    void setVirtualXWidth(int value);
    void setVirtualYWidth(int value);

    // The framed rectangle in client pixels; each writer also stores the
    // virtual value.
    int WindowXPos() const { return m_wXPos; }
    int WindowYPos() const { return m_wYPos; }
    int WindowXWidth() const { return m_wXWidth; }
    int WindowYWidth() const { return m_wYWidth; }
    void setWindowXPos(int value);
    void setWindowYPos(int value);
    void setWindowXWidth(int value);
    void setWindowYWidth(int value);

    // Ring thickness: virtual, and in pixels left/right (X) and top/bottom (Y).
    int VirtualFrameSize() const { return m_vSize; }
    void setVirtualFrameSize(int value);
    int WindowXSize() const { return m_wXSize; }
    int WindowYSize() const { return m_wYSize; }

    // The ring's colour; writing it also replaces the colour timer's pending
    // colour, so a running hold does not bring an older colour back.
    TColor FGColor() const { return m_fgColor; }
    void setFGColor(TColor color);
    // The hole's colour; clear makes the hole see-through at the next
    // AdjustSizes.
    TColor BGColor() const { return m_bgColor; }
    void setBGColor(TColor color);

    // The frame's own visibility: shown only when true and not HideFrame.
    bool VisibleEx() const { return m_shown; }
    void setVisibleEx(bool value);
    // Suppresses the frame (and hides it in either case: writing false also
    // hides it until the next VisibleEx true).
    bool HideFrame() const { return !m_mayShow; }
    void setHideFrame(bool value);

    // Places, sizes and shapes the frame around the framed rectangle.
    void AdjustSizes();

    tTFrameColor *tFrameTimer() const { return m_timer; }
    void SetTimedFrameColor(int minTime, TColor color) { m_timer->SetTimedFrameColor(minTime, color); }
    void SetColorNow() { m_timer->SetColorNow(); }

    // The hole in the frame's own coordinates: exactly the framed rectangle.
    QRect HoleRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect clientRect() const;
    // Shows the widget when the frame is shown and there is something to see.
    void applyVisibility();

    int m_vYPos = 0;
    int m_wXPos = 0;
    int m_wYPos = 0;
    int m_wYWidth = 0;
    int m_wXWidth = 0;
    int m_vXWidth = 0;
    int m_vYWidth = 0;
    int m_vXPos = 0;
    int m_vSize = 0;
    int m_wXSize = 0;
    int m_wYSize = 0;
    bool m_mayShow = true;
    bool m_shown = true;
    // A clear hole as large as the frame: the ring has no pixels at all.
    bool m_nothingToShow = true;
    TColor m_fgColor;
    TColor m_bgColor;
    tTFrameColor *m_timer;
};

} // namespace korvel
