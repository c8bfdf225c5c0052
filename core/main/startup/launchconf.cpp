// Launching a configuration and closing it again.
#include "core/main/window/runboardermain.h"

#include "core/common/colors.h"
#include "core/common/coords.h"
#include "core/common/resstring.h"
#include "core/common/status.h"
#include "core/common/textformat.h"
#include "core/config/confignodes.h"
#include "core/config/nodehelpers.h"
#include "core/drivers/cmdqueue.h"
#include "core/drivers/intdriverlist.h"
#include "core/drivers/tempnodes.h"
#include "core/main/menus/configindex.h"
#include "core/main/engine/cmdlog.h"
#include "core/main/startup/splashseam.h"
#include "screen/theframe.h"
#include "screen/tiledimage.h"

#include <QGuiApplication>

#include <limits>

namespace korvel {

namespace {

QString resText(const char *tag) { return gResString().GetString(QString::fromLatin1(tag)); }

void showLaunchProgress(const char *tag)
{
    if (splash::Exists())
        splash::SetText(resText(tag));
}

// The auto-pause interval: whole seconds of `autopause` in milliseconds;
// nothing at or below 0 (and no overflow for absurd values).
int autoPauseInterval(xml::Node general)
{
    if (!general)
        return 0;
    const qint64 ms = qint64(xml::ReadInteger(general, "autopause", 0)) * 1000;
    if (ms <= 0)
        return 0;
    return int(qMin<qint64>(ms, std::numeric_limits<int>::max()));
}

} // namespace

bool TRunboarderMain::LaunchConf()
{
    m_launchError.clear();

    // 1. The plug-in driver host.
    if (!CreateDriverList())
        return false;

    // 2. The internal driver list; its drivers queue commands from any thread.
    TheIntDriverList = std::make_unique<TIntDriverList>(
        [this](const QStringList &refs, const QStringList &names, const QStringList &values) {
            return DoSendRefCall(refs, names, values);
        },
        [this](xml::Node command, const QStringList &names, const QStringList &values) {
            return DoSendCmd(command, names, values);
        });
    TheIntDriverList->SendHeldCmd = [this](xml::Node command, const QStringList &names,
                                           const QStringList &values, std::shared_ptr<void> token) {
        return DoSendCmd(command, names, values, std::move(token));
    };
    TheIntDriverList->OnLoading = [](const QString &name) {
        if (splash::Exists())
            splash::SetText(FormatText(resText("res_losdidrv"), {name}));
    };
    showLaunchProgress("res_launchconf");

    // 3.
    CmdsProcessed = 0;
    gFromStr.clear();
    gToStr.clear();
    ConfigNodes = std::make_unique<TConfigNodes>();
    ConfigIndex = std::make_unique<TConfigIndex>(*TheConfiguration);

    // 4. The string table: built-in texts, the program's string list file,
    // then the configuration's own texts.
    const xml::Node root = xml::Root(*TheConfiguration);
    RebuildStringTable(root);

    // 5.
    showLaunchProgress("res_loading");
    CreateScreenObjectLists();
    CreateHistoryList();
    TheTempNodes = std::make_unique<xml::Document>();
    // Run-time nodes own their documents (they cross threads); the shared
    // temporary document keeps its shape for the parts that look into it.
    TheTempNodes->append_child("temp").append_child("eventcommandlist");
    TempNodeList = std::make_unique<TTempNodeList>(
        [this] { return ConfigNodes ? ConfigNodes->ObjectList : xml::Node(); });

    // 6.
    fKillKeys = true;
    fNewMenu = false;
    TheFrame = std::make_unique<TTheFrame>(ClientArea);

    // 7. The three main elements.
    TConfigNodes &nodes = *ConfigNodes;
    nodes.UserProfile = xml::Child(root, "user_profile");
    nodes.ObjectList = xml::Child(root, "objectlist");
    nodes.MenuList = xml::Child(root, "menulist");
    if (!nodes.CheckNodes()) {
        ShowErrorDialog(FormatText(resText("err_xmldamagedone"),
                                   {ProgOptions->ConfFile, resText("err_xmlmissnode")}));
        return false;
    }

    // 8.
    nodes.ScreenSettings = xml::Child(nodes.UserProfile, "screen");
    nodes.CommandList = xml::Child(root, "commandlist");
    nodes.OnLists = xml::Child(root, "eventlist");
    nodes.InputList = xml::Child(nodes.UserProfile, "input");
    if (nodes.InputList) {
        nodes.EventList = xml::Child(nodes.InputList, "events");
        nodes.InputGen = xml::Child(nodes.InputList, "general");
        // On a running timer a new interval restarts it, and one of 0 would
        // fire on every pass of the event loop.
        const int interval = autoPauseInterval(nodes.InputGen);
        tAutoPause.setInterval(interval);
        if (interval <= 0)
            tAutoPause.stop();
    }

    // 9.
    nodes.DriverSettings = xml::Child(nodes.UserProfile, "driversettings");
    nodes.IntDriverSettings = xml::Child(nodes.UserProfile, "internaldriversettings");
    nodes.StringList = xml::Child(root, "stringlist");
    ReadFromToLists(root, gFromStr, gToStr);

    // 10. A failing early start list has left its own status line; the
    // dialog tells the user where to look.
    showLaunchProgress("res_init_earlystartcmdlist");
    if (!RunEarlyStartUpList()) {
        ShowErrorDialog(QStringLiteral("a command of the early start list failed (the status log names it)"));
        return false;
    }

    // 11.
    try {
        TheIntDriverList->LoadDrivers(nodes.IntDriverSettings);
    } catch (const std::exception &e) {
        ShowErrorDialog(FormatText(resText("err_drv_loaddrv"), {QString::fromUtf8(e.what())}));
        return false;
    }

    // 12.
    try {
        LoadPluginDrivers();
    } catch (const std::exception &e) {
        ShowErrorDialog(FormatText(resText("err_driverload"), {QString::fromUtf8(e.what())}));
        return false;
    }

    // 13. Its result is not used.
    showLaunchProgress("res_init_startcmdlist");
    RunStartUpList();

    // 14.
    ReadLaunchScreenSettings(nodes.ScreenSettings);

    // 15.
    xml::Node startMenu;
    if (!FindStartMenu(startMenu))
        return false;

    // 16. The main form is still hidden; the start message shows it.
    fEntered = false;
    fNoResize = false;
    ShowMenu(startMenu, false);
    if (nodes.ScreenSettings && xml::ReadBool(nodes.ScreenSettings, "startpaused", false))
        SetPauseMode(true, QStringLiteral("start"));
    return true;
}

void TRunboarderMain::RebuildStringTable(xml::Node root)
{
    const xml::Node strings = xml::Child(root, "stringlist");
    LoadProgramStrings(ProgOptions->AppPath, strings);
    ConfigNodes->StringList = strings;
}

void TRunboarderMain::ReadLaunchScreenSettings(xml::Node screen)
{
    int xmax = kDefaultVirtualMax;
    int ymax = kDefaultVirtualMax;
    if (screen) {
        xmax = xml::ReadInteger(screen, "xmax", kDefaultVirtualMax);
        ymax = xml::ReadInteger(screen, "ymax", kDefaultVirtualMax);
    }
    SetVirtualMax(xmax, ymax);
    if (!screen)
        return;
    int frameSize = xml::ReadInteger(screen, "framesize", 1000);
    if (frameSize <= 0)
        frameSize = 1000;
    // A malformed "#" colour throws: the launch fails with its dialog.
    const TColor frameColor = ColorOrDefault(ColorFromName(xml::ReadString(screen, "framecolor")), 255);
    const TColor frameBgColor =
        ColorOrDefault(ColorFromName(xml::ReadString(screen, "framebgcolor")), kClearColor);
    if (TheFrame) {
        TheFrame->setVirtualFrameSize(frameSize);
        TheFrame->setFGColor(frameColor);
        TheFrame->setBGColor(frameBgColor);
        TheFrame->setHideFrame(xml::ReadBool(screen, "suppressframe", false));
    }
    SetCursorHidden(xml::ReadBool(screen, "hidecursor", false));
}

// The start menu: the direct `menu` child of `menulist` whose id is the
// text of `menulist`'s `start`.
bool TRunboarderMain::FindStartMenu(xml::Node &menu)
{
    const xml::Node menuList = ConfigNodes->MenuList;
    const QString start = xml::ReadString(menuList, "start");
    const char *problem = nullptr;
    if (start.isEmpty()) {
        problem = "err_xmlnostartmenu";
    } else {
        menu = xml::ChildByAttribute(menuList, "menu", "id", start);
        if (!menu)
            problem = "err_xmlmissmenu";
    }
    if (!problem)
        return true;
    ShowErrorDialog(FormatText(resText("err_xmldamagedone"), {ProgOptions->ConfFile, resText(problem)}));
    return false;
}

// Without a pointer on the whole screen, or the default one.
void TRunboarderMain::SetCursorHidden(bool hidden)
{
    if (hidden == m_cursorHidden)
        return;
    m_cursorHidden = hidden;
    if (hidden) {
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
        setCursor(Qt::BlankCursor);
    } else {
        QGuiApplication::restoreOverrideCursor();
        unsetCursor();
    }
}

void TRunboarderMain::StopFrameColorTimer()
{
    if (TheFrame && TheFrame->tFrameTimer()->IsHolding())
        TheFrame->SetColorNow();
}

void TRunboarderMain::DriverOpenNotify(const QString &friendlyName)
{
    if (splash::Exists())
        splash::SetText(FormatText(resText("res_loadedrv"), {friendlyName}));
}

// ---------------------------------------------------------------------------

void TRunboarderMain::CloseConf()
{
    // 1. The stop list, with the splash shown and the main form hidden.
    RunShutDownList();
    fNoResize = true;

    // 2.
    if (!splash::Exists())
        splash::Create(this, resText("res_unloading"));
    splash::Focus();
    EndTrayMode();
    hide();

    // 3. Screen objects and drivers go first; then the handles into the
    // configuration are dropped, before anything reads it again.
    StopFrameColorTimer();
    IconList.reset();
    if (TheIntDriverList)
        TheIntDriverList->UnLoadDrivers();
    UnloadPluginDrivers();
    if (ConfigNodes)
        ConfigNodes->ClearNodes();
    if (ProgOptions) {
        ProgOptions->PauseMode = false;
        ProgOptions->IntPauseMode = false;
    }
    fRestart = false;
    if (TheCmdQueue) {
        TheCmdQueue->Clear();
        TheCmdQueue->ClearYesList();
        TheCmdQueue->ClearNoList();
    }

    // 4.
    TheWallPaper.reset();
    BrowserList.reset();
    HistoryList.reset();
    TempNodeList.reset();
    TheTempNodes.reset();
    TheFrame.reset();
    ConfigIndex.reset();
    ConfigNodes.reset();
    fCmdLogStream.reset();
    TheDriverList.reset();
    TheIntDriverList.reset();

    // 5.
    if (splash::Exists())
        splash::SetText(resText("res_waitingforcmd"));
}

} // namespace korvel
