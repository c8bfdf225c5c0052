#pragma once
// What the browser actions of the command engine ask of a browser frame.
// The browser frames (thebrowser.h) implement it; the actions reach a frame
// through FindBrowserFrame (core/main/menus/browserlookup.h).
#include <QString>

namespace korvel {

class TBrowserFrameOps
{
public:
    virtual ~TBrowserFrameOps() = default;

    // False for an address that the address filter refuses.
    virtual bool NavigateTo(const QString &url) = 0;
    virtual bool ClickCurrentLink() = 0;
    virtual bool GoHome() = 0;
    virtual bool GoToStart() = 0;
    virtual bool GoBack() = 0;
    virtual bool GoForward() = 0;
    virtual bool ReLoad() = 0;
    // Store the address only when the filter passes it; the filter's result.
    virtual bool SetStartURL(const QString &url) = 0;
    virtual bool SetLastURL(const QString &url) = 0;
    // Scrolls the page by pixels; false without a page.
    virtual bool Scroll(int x, int y) = 0;
    // Text size level (0 smallest .. 4 largest) and optical zoom in percent.
    virtual void setTextZoom(int level) = 0;
    virtual void setZoom(int percent) = 0;
};

} // namespace korvel
