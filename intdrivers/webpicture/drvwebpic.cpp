/*
 * Handles two kinds of command for web pictures: the notice that creates a picture in an icon, and
 * the actions `reload` and `changepic` on a picture that is already there. Both end in SetUrl,
 * which starts the load and returns before a fetched picture arrives.
 */
#include "intdrivers/webpicture/drvwebpic.h"

#include "intdrivers/common/driverscreen.h"
#include "intdrivers/common/objectchange.h"
#include "intdrivers/webpicture/webpicture.h"

namespace korvel {

namespace {

const QString kDriverName = QStringLiteral("webpic");

} // namespace

TDrvWebPic::TDrvWebPic(xml::Node settings, std::shared_ptr<const TDriverScreen> screen)
    : TDrvGeneric(settings)
    , m_screen(std::move(screen))
{
}

bool TDrvWebPic::ExecuteCmd(const QString &driverName, xml::Node data, QStringList &, QStringList &)
{
    // A held value is the final result; only an empty one lets the command go on to the actions
    // below.
    const std::optional<bool> notice = RunGuestNotice(driverName, data, [](TTheIcon *icon, xml::Node custom) {
        auto *picture = new TWebPicture;
        PlaceGuest(icon, picture);
        if (custom) {
            picture->SetAnimate(xml::ReadBool(custom, "animate", false));
            picture->SetUrl(xml::ReadString(custom, "url"));
        }
    });
    if (notice)
        return *notice;

    const QString action = xml::ReadString(data, "action");
    const bool reload = xml::SameText(action, QStringLiteral("reload"));
    if (!reload && !xml::SameText(action, QStringLiteral("changepic")))
        return false;
    TTheIcon *icon = m_screen ? m_screen->FindIcon(xml::ReadString(data, "id")) : nullptr;
    TWebPicture *picture = GuestOf<TWebPicture>(icon, kDriverName);
    if (!picture)
        return false;
    if (reload) {
        // SetUrl does not compare addresses, so passing the current one fetches it again.
        picture->SetUrl(picture->Url());
        return true;
    }
    // The order matters: a changed animate flag starts a read of the old bytes, which SetUrl then
    // abandons. The other way round, that useless read would run on beside the new load.
    picture->SetAnimate(xml::ReadBool(data, "animate", false));
    picture->SetUrl(xml::ReadString(data, "url"));
    return true;
}

bool TDrvWebPic::SettingsChanged(const QString &) { return true; }

} // namespace korvel
