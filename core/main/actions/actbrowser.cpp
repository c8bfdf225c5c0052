// Internal actions on a browser frame of the menu on screen. Each names its
// frame by the command's `id` (exact comparison) and fails when the menu
// has no frame of that id.
#include "core/main/actions/intactions.h"

#include "core/main/menus/browserlookup.h"
#include "screen/browserframeops.h"

namespace korvel {

namespace {

// The shared path of the actions below: it finds the frame and hands it, with the command, to
// `operation`. Being a template, it takes each action's lambda directly; the lambda must return a
// value usable as bool.
template <typename Operation>
bool onBrowser(TIntAction &action, Operation operation)
{
    // Looked up afresh for each action and not kept, so no pointer to a frame outlasts the call.
    TBrowserFrameOps *browser = FindBrowserFrame(action.form, xml::ReadString(action.cmd, "id"));
    // The operation runs only when a frame was found; its own answer then becomes the result of
    // the action.
    return browser && operation(*browser, action.cmd);
}

QString url(xml::Node cmd) { return xml::ReadString(cmd, "data"); }

// `def` is the caller's choice because the neutral value differs: 0 for scrolling, 2 for the text
// zoom, 100 for the zoom.
int number(xml::Node cmd, int def) { return xml::ReadInteger(cmd, "data", def); }

} // namespace

bool ActNavigateTo(TIntAction &action)
{
    return onBrowser(action, [](TBrowserFrameOps &b, xml::Node cmd) { return b.NavigateTo(url(cmd)); });
}

bool ActClickCurrentLink(TIntAction &action)
{
    return onBrowser(action, [](TBrowserFrameOps &b, xml::Node) { return b.ClickCurrentLink(); });
}

bool ActGoHome(TIntAction &action)
{
    return onBrowser(action, [](TBrowserFrameOps &b, xml::Node) { return b.GoHome(); });
}

bool ActGoToStart(TIntAction &action)
{
    return onBrowser(action, [](TBrowserFrameOps &b, xml::Node) { return b.GoToStart(); });
}

bool ActGoBack(TIntAction &action)
{
    return onBrowser(action, [](TBrowserFrameOps &b, xml::Node) { return b.GoBack(); });
}

bool ActGoForward(TIntAction &action)
{
    return onBrowser(action, [](TBrowserFrameOps &b, xml::Node) { return b.GoForward(); });
}

bool ActReload(TIntAction &action)
{
    return onBrowser(action, [](TBrowserFrameOps &b, xml::Node) { return b.ReLoad(); });
}

bool ActSetStartUrl(TIntAction &action)
{
    return onBrowser(action, [](TBrowserFrameOps &b, xml::Node cmd) { return b.SetStartURL(url(cmd)); });
}

bool ActSetLastUrl(TIntAction &action)
{
    return onBrowser(action, [](TBrowserFrameOps &b, xml::Node cmd) { return b.SetLastURL(url(cmd)); });
}

bool ActXScroll(TIntAction &action)
{
    // Only the first argument moves: `data` of 40 calls Scroll(40, 0), where `ActYScroll` would
    // call Scroll(0, 40).
    return onBrowser(action, [](TBrowserFrameOps &b, xml::Node cmd) { return b.Scroll(number(cmd, 0), 0); });
}

bool ActYScroll(TIntAction &action)
{
    return onBrowser(action, [](TBrowserFrameOps &b, xml::Node cmd) { return b.Scroll(0, number(cmd, 0)); });
}

bool ActSetTextZoom(TIntAction &action)
{
    return onBrowser(action, [](TBrowserFrameOps &b, xml::Node cmd) {
        b.setTextZoom(number(cmd, 2));
        // The setter's outcome is not consulted, so the action succeeds whenever the frame exists.
        return true;
    });
}

bool ActSetZoom(TIntAction &action)
{
    return onBrowser(action, [](TBrowserFrameOps &b, xml::Node cmd) {
        b.setZoom(number(cmd, 100));
        // As with the text zoom, failure here means only that no frame has the id.
        return true;
    });
}

} // namespace korvel
