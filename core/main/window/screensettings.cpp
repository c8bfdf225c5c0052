// The `screen` settings of a launched configuration, applied to the main
// window in a fixed order: quick splash, kiosk mode or a normal window,
// visibility, status bar, option flags, command log, the standard icon
// pictures, the wallpaper and the colour.
#include "core/main/window/runboardermain.h"

#include <QApplication>

#include "core/common/status.h"
#include "core/config/confignodes.h"
#include "core/config/nodehelpers.h"
#include "core/main/engine/cmdlog.h"
#include "core/main/window/screengeometry.h"
#include "core/main/startup/splashseam.h"
#include "core/main/window/statuslog.h"
#include "screen/tiledimage.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QStatusBar>

#include <optional>

namespace korvel {

namespace {

// An integer setting; nothing when the element is missing or holds no
// number, which the settings treat alike.
std::optional<int> optionalInteger(xml::Node screen, std::string_view name)
{
    bool ok = false;
    const int value = xml::ToInteger(xml::ReadString(screen, name).trimmed(), &ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

struct StdPicture
{
    const char *element;
    std::unique_ptr<QImage> TRunboarderMain::*field;
};

constexpr StdPicture kStdPictures[] = {
    {"iconbackground", &TRunboarderMain::fStdBackImage},
    {"iconbackgroundhi", &TRunboarderMain::fStdBackImageHi},
    {"iconbackgroundds", &TRunboarderMain::fStdBackImageDs},
    {"iconshine", &TRunboarderMain::fStdShineImage},
    {"iconshinehi", &TRunboarderMain::fStdShineImageHi},
    {"iconshineds", &TRunboarderMain::fStdShineImageDs},
};

} // namespace

void TRunboarderMain::SetScreenDetails()
{
    const xml::Node screen = ConfigNodes ? ConfigNodes->ScreenSettings : xml::Node();
    if (!screen || !ProgOptions)
        return;

    if (xml::ReadBool(screen, "turbomode", false))
        splash::SetQuickClose();
    const bool invisible = xml::ReadBool(screen, "invisible", false);
    PlaceWindow(screen, !invisible);
    if (invisible)
        hide();
    statusBar()->setVisible(xml::ReadBool(screen, "statusbar", false));

    ProgOptions->CollectStatus = xml::ReadBool(screen, "collectstatus", false);
    ProgOptions->UseTimeForStatusDump = xml::ReadBool(screen, "timedstatusdumpname", false);
    ProgOptions->SaveStatus4EveryChange = xml::ReadBool(screen, "saveeverystatuschange", false);
    ProgOptions->IgnoreDrvErr = xml::ReadBool(screen, "ignoredrverrors", false);
    ProgOptions->IgnoreIDrvErr = xml::ReadBool(screen, "ignoreidrverrors", false);
    if (fStatusStream) {
        fStatusStream->setCollectStatus(ProgOptions->CollectStatus);
        fStatusStream->setUseTimeForStatusDump(ProgOptions->UseTimeForStatusDump);
        fStatusStream->setSaveStatus4EveryChange(ProgOptions->SaveStatus4EveryChange);
    }

    if (xml::ReadBool(screen, "cmdlog", false)) {
        fCmdLogStream = std::make_unique<CommandLog>(ProgOptions->ConfPath);
        korvel::AddStatus(fCmdLogStream->Open() ? QStringLiteral("CmdLog: on")
                                                : QStringLiteral("CmdLog: error"));
    }

    LoadStdPictures(screen);
    LoadWallPaper(screen);

    // The current menu's colour wins over the screen's.
    QString colorName = ConfigNodes->CurrentMenu ? xml::ReadString(ConfigNodes->CurrentMenu, "bgcolor")
                                                 : QString();
    if (colorName.trimmed().isEmpty())
        colorName = xml::ReadString(screen, "bgcolor");
    bool wellFormed = true;
    const TColor color = ColorFromNameChecked(colorName, &wellFormed);
    if (wellFormed && color != kNoColor && color != kClearColor)
        SetColor(color);
}

// Kiosk mode covers the whole screen without caption; a normal window gets
// its caption, its client size (given for 96 dots per inch) and its place,
// centred in each direction that the settings leave open. The outer size
// that centring needs is known once the window is shown and framed; a
// window that is to stay invisible is not shown for it (no flash on the
// screen) and is centred by its client size.
void TRunboarderMain::PlaceWindow(xml::Node screen, bool showWindow)
{
    QScreen *display = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = display ? display->geometry() : QRect(0, 0, width(), height());
    const bool kiosk = xml::ReadBool(screen, "kioskmode", false);
    m_kiosk = kiosk;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::FramelessWindowHint, kiosk);
    // Qt's X11 platform asks the window manager for a caption whenever
    // title or button hints are set, frameless or not.
    if (kiosk)
        flags &= ~(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    if (flags != windowFlags())
        setWindowFlags(flags);

    if (kiosk) {
        setGeometry(area);
        if (showWindow)
            show();
        const xml::Node general = ConfigNodes ? ConfigNodes->InputGen : xml::Node();
        SetPluginAlwaysActive(general ? xml::ReadBool(general, "sendalways", true) : true);
        return;
    }

    QSize client = size();
    if (const auto w = optionalInteger(screen, "xwidth"))
        client.setWidth(ScaledToScreen(*w, display ? display->logicalDotsPerInchX() : 96));
    if (const auto h = optionalInteger(screen, "ywidth"))
        client.setHeight(ScaledToScreen(*h, display ? display->logicalDotsPerInchY() : 96));
    resize(client);
    if (showWindow)
        show();

    const QSize outer = frameGeometry().size();
    const auto x = optionalInteger(screen, "xpos");
    const auto y = optionalInteger(screen, "ypos");
    move(x ? *x : area.x() + CentredEdge(area.width(), outer.width()),
         y ? *y : area.y() + CentredEdge(area.height(), outer.height()));
}

// A picture that is named but cannot be loaded becomes an empty picture; a
// picture that is not named keeps the one an earlier configuration left.
void TRunboarderMain::LoadStdPictures(xml::Node screen)
{
    for (const StdPicture &std : kStdPictures) {
        const xml::Node node = xml::Child(screen, std.element);
        if (!node)
            continue;
        auto picture = std::make_unique<QImage>();
        LoadPictureFromNode(node, *picture, ProgOptions->PicPath, ConfigNodes->ObjectList);
        this->*std.field = std::move(picture);
    }
}

void TRunboarderMain::LoadWallPaper(xml::Node screen)
{
    const xml::Node img = xml::Child(screen, "img");
    if (!img)
        return;
    QImage picture;
    LoadPictureFromNode(img, picture, ProgOptions->PicPath, ConfigNodes->ObjectList);
    if (!TheWallPaper) {
        TheWallPaper = std::make_unique<TTiledImage>(ClientArea);
        TheWallPaper->setObjectName(QStringLiteral("WallPaper"));
        // Clicks reach the window behind it, as they would without it.
        TheWallPaper->setAttribute(Qt::WA_TransparentForMouseEvents);
        ClientArea->installEventFilter(this);
    }
    TheWallPaper->setPicture(QPixmap::fromImage(picture));
    const bool tiled = xml::ReadBool(img, "tiled", false);
    TheWallPaper->setTiled(tiled);
    TheWallPaper->setStretch(!tiled);
    PlaceWallPaper();
    TheWallPaper->lower();
    TheWallPaper->show();
}

void TRunboarderMain::PlaceWallPaper()
{
    if (TheWallPaper)
        TheWallPaper->setGeometry(ClientArea->rect());
}

void TRunboarderMain::SetColor(TColor color)
{
    m_color = color;
    // Without a colour of its own the window keeps the style's colour.
    QColor window = ToQColor(color);
    if (color == kNoColor || !window.isValid())
        window = QApplication::palette(ClientArea).color(QPalette::Window);
    QPalette palette = ClientArea->palette();
    palette.setColor(QPalette::Window, window);
    ClientArea->setPalette(palette);
    ClientArea->setAutoFillBackground(true);
}

} // namespace korvel
