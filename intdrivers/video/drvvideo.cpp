/*
 * Carries out video commands on players that sit inside icons. ExecuteCmd first offers the command
 * to RunGuestNotice, handing it createPlayer as the way to fill an icon; what that leaves
 * unanswered is taken as an action on the player in the icon named by `id`. The driver keeps no
 * list of players but looks the player up for each action.
 */
#include "intdrivers/video/drvvideo.h"

#include "intdrivers/common/driverscreen.h"
#include "intdrivers/common/objectchange.h"
#include "intdrivers/video/videoview.h"

#include <QTimer>

namespace korvel {

namespace {

const QString kDriverName = QStringLiteral("video");

} // namespace

TDrvVideo::TDrvVideo(xml::Node settings, std::shared_ptr<const TDriverScreen> screen)
    : TDrvGeneric(settings)
    , m_screen(std::move(screen))
{
}

TVideoView *TDrvVideo::playerOf(const QString &iconID) const
{
    return GuestOf<TVideoView>(m_screen ? m_screen->FindIcon(iconID) : nullptr, kDriverName);
}

void TDrvVideo::createPlayer(TTheIcon *icon, xml::Node custom)
{
    auto *player = new TVideoView;
    PlaceGuest(icon, player);
    // The player is already placed, so a missing custom element leaves one without a source, which
    // `changevideo` can still supply.
    if (!custom)
        return;
    // Set up fully before playing, so the first frames already follow the
    // settings and the handler sees the start.
    player->SetFileOrUrl(xml::ReadString(custom, "fileorurl"));
    player->SetAudio(xml::ReadBool(custom, "audio", true));
    player->SetKeepAspect(xml::ReadBool(custom, "keepaspect", false));
    // The handlers capture this copy and not the driver, so they share ownership of the screen and
    // stay valid if the driver goes first.
    std::shared_ptr<const TDriverScreen> screen = m_screen;
    QObject::connect(player, &TVideoView::previewStarted, player, [player, screen] {
        // The starting video must not keep the foreground: the main window
        // comes back after the events of a short while, unless the player
        // has gone by then.
        QTimer::singleShot(100, player, [screen] {
            if (screen)
                screen->ForceToFront();
        });
    });
    if (xml::ReadBool(custom, "autostart", false))
        player->Start();
}

bool TDrvVideo::ExecuteCmd(const QString &driverName, xml::Node data, QStringList &, QStringList &)
{
    const std::optional<bool> notice = RunGuestNotice(
        driverName, data, [this](TTheIcon *icon, xml::Node custom) { createPlayer(icon, custom); });
    // A notice's answer is final, even when false; only an empty result goes on to the actions.
    if (notice)
        return *notice;

    const QString action = xml::ReadString(data, "action");
    TVideoView *player = playerOf(xml::ReadString(data, "id"));
    if (!player)
        return false;
    if (xml::SameText(action, QStringLiteral("changevideo"))) {
        // Stops the old video even without `autostart`; the new one then waits for a `play`
        // command.
        player->Stop();
        player->SetFileOrUrl(xml::ReadString(data, "fileorurl"));
        return xml::ReadBool(data, "autostart", false) ? player->Start() : true;
    }
    if (xml::SameText(action, QStringLiteral("play")))
        return player->Start();
    if (xml::SameText(action, QStringLiteral("stop"))) {
        player->Stop();
        return true;
    }
    if (xml::SameText(action, QStringLiteral("pause")))
        return player->Pause();
    if (xml::SameText(action, QStringLiteral("resume")))
        return player->Resume();
    return false;
}

// Nothing to refresh: a player's options come from its custom element and from commands, not from
// the driver's settings.
bool TDrvVideo::SettingsChanged(const QString &) { return true; }

} // namespace korvel
