// The screen objects of the menu shown: the icon and browser lists that each
// menu fills anew, the services the icons ask of the main form, their
// stacking and their layout.
#include "core/main/window/runboardermain.h"

#include "core/common/colors.h"
#include "core/config/confignodes.h"
#include "core/drivers/intdriverlist.h"
#include "core/main/menus/menunodes.h"
#include "core/main/menus/historylist.h"
#include "screen/browserlist.h"
#include "screen/thebrowser.h"
#include "screen/iconlist.h"
#include "screen/theframe.h"
#include "screen/theicon.h"
#include "screen/tiledimage.h"

#include <QApplication>
#include <QPointer>

#include <string>

namespace korvel {

void TRunboarderMain::CreateScreenObjectLists()
{
    // Whatever still runs from the previous launch sees the change.
    ++m_screenGeneration;
    IconList = MakeOwned<TIconList>(ClientArea, MakeIconHost());
    BrowserList = MakeOwned<TBrowserList>(ClientArea, MakeBrowserHost());
}

void TRunboarderMain::CreateHistoryList()
{
    HistoryList = MakeOwned<THistoryList>();
}

void TRunboarderMain::ReplaceScreenObjectLists()
{
    // The fields are cleared before the lists go: custom icons send their
    // destroy notices while they are freed, and whatever those run must not
    // find the half-freed lists.
    {
        TOwned<TIconList> icons = std::move(IconList);
        icons.reset();
    }
    {
        TOwned<TBrowserList> browsers = std::move(BrowserList);
        browsers.reset();
    }
    IconList = MakeOwned<TIconList>(ClientArea, MakeIconHost());
    BrowserList = MakeOwned<TBrowserList>(ClientArea, MakeBrowserHost());
}

std::shared_ptr<const TIconHost> TRunboarderMain::MakeIconHost()
{
    auto host = std::make_shared<TIconHost>();
    QPointer<TRunboarderMain> self(this);
    host->picPath = ProgOptions ? ProgOptions->PicPath : QString();
    host->objectList = [self] {
        return self && self->ConfigNodes ? self->ConfigNodes->ObjectList : xml::Node();
    };
    host->standardPicture = [self](TStdPicture kind, TObjectState state) {
        if (!self)
            return QImage();
        const bool shine = kind == TStdPicture::Shine;
        const std::unique_ptr<QImage> *picture = nullptr;
        switch (state) {
        case osNorm:
            picture = shine ? &self->fStdShineImage : &self->fStdBackImage;
            break;
        case osHigh:
            picture = shine ? &self->fStdShineImageHi : &self->fStdBackImageHi;
            break;
        case osDis:
            picture = shine ? &self->fStdShineImageDs : &self->fStdBackImageDs;
            break;
        case oSUnkn:
            break;
        }
        return picture && *picture ? **picture : QImage();
    };
    // The factory exists from the launch on; a list made before it (the
    // launch's first lists) gets it with the first menu.
    host->tempNodes = TempNodeList.get();
    host->runNotice = [self](xml::Node notice) {
        if (!self)
            return false;
        QStringList fromStr;
        QStringList toStr;
        return self->HandleCmd(notice, true, fromStr, toStr, false);
    };
    // Plug-in command devices: no plug-in host in this build.
    host->isDeviceServed = [](int) { return false; };
    host->isIntDriverLoaded = [self](const QString &driver) {
        return self && self->TheIntDriverList && self->TheIntDriverList->IsDriverLoaded(driver);
    };
    host->runObjectList = [self](xml::Node object, const QString &listName) {
        if (!self)
            return false;
        const std::string name = listName.toStdString();
        return self->RunOnListWithVars(object, name, true, {}, {}, false);
    };
    return host;
}

std::shared_ptr<const TBrowserHost> TRunboarderMain::MakeBrowserHost()
{
    auto host = std::make_shared<TBrowserHost>();
    QPointer<TRunboarderMain> self(this);
    host->objectNode = [self](const QString &id) {
        return self && self->ConfigNodes ? FindObjectById(self->ConfigNodes->ObjectList, id) : xml::Node();
    };
    host->runErrorLists = [self](const QString &id) {
        if (!self || !self->ConfigNodes)
            return;
        const xml::Node object = FindObjectById(self->ConfigNodes->ObjectList, id);
        if (object)
            self->RunOnMultiListWithVars(object, {"onerrorenter", "onerror", "onerrorexit"}, false, {}, {},
                                         false);
    };
    host->frameCurrentEntry = [self] {
        if (self && self->ConfigNodes)
            self->FrameEntry(self->ConfigNodes->CurrentEntry);
    };
    return host;
}

void TRunboarderMain::ArrangeScreenObjects()
{
    if (!IconList)
        return;
    TScreenStack stack;
    stack.wallpaper = TheWallPaper.get();
    if (BrowserList)
        for (int i = 0; i < BrowserList->Count(); ++i)
            stack.browserFrames.append(BrowserList->Frame(i));
    stack.highlightFrame = TheFrame.get();
    // The status bar lies outside the client area, below it: nothing there
    // can cover it.
    stack.statusBar = nullptr;
    IconList->ArrangeScreen(stack);
}

void TRunboarderMain::LayoutScreenObjects()
{
    if (fNoResize)
        return;
    // A custom icon's resize notice waits; the list may go meanwhile.
    QPointer<TIconList> icons = IconList.get();
    for (int i = 0; icons && i < icons->Count(); ++i)
        if (TTheIcon *icon = icons->Items(i))
            icon->AdjustSizes();
    LayoutBrowserObjects();
    if (ConfigNodes)
        FrameEntry(ConfigNodes->CurrentEntry);
}

} // namespace korvel

namespace korvel {

void TRunboarderMain::LayoutBrowserObjects()
{
    if (BrowserList)
        BrowserList->AdjustSizes();
}

bool TRunboarderMain::ScrollFirstBrowser(int dx, int dy)
{
    TTheBrowser *browser = BrowserList ? BrowserList->Items(0) : nullptr;
    return browser && browser->Scroll(dx, dy);
}

bool TRunboarderMain::IsOverBrowserIcon(const QPoint &screenPoint) const
{
    if (!BrowserList || !ClientArea)
        return false;
    return BrowserList->SearchItemPos(ClientArea->mapFromGlobal(screenPoint)) >= 0;
}

} // namespace korvel
