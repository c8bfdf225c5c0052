/*
 * Turns notices from icons into calls that create guest controls, and ties each guest to its icon.
 * RunGuestNotice sorts the data and calls the driver's create function, which is expected to hand
 * its widget to PlaceGuest. From there Qt ownership frees the guest with the icon, and GuestFitter
 * keeps their sizes equal.
 */
#include "intdrivers/common/objectchange.h"

#include <QEvent>
#include <QWidget>

namespace korvel {

namespace {

// Keeps a guest control the size of the icon it lives in.
class GuestFitter : public QObject
{
public:
    // Being a child of the guest, the filter dies with it, and Qt then drops it from the icon, so
    // m_guest cannot dangle.
    GuestFitter(QWidget *icon, QWidget *guest) : QObject(guest), m_guest(guest)
    {
        icon->installEventFilter(this);
        m_guest->setGeometry(icon->rect());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            m_guest->setGeometry(static_cast<QWidget *>(watched)->rect());
        // False lets the icon handle its own resize as well.
        return false;
    }

private:
    QWidget *m_guest;
};

} // namespace

bool TObjectChange::isCreate() const
{
    return isNotice && changeType.compare(QLatin1String("create"), Qt::CaseInsensitive) == 0;
}

TObjectChange ReadObjectChange(xml::Node data)
{
    TObjectChange change;
    change.isNotice = xml::SameText(xml::ReadString(data, "type"), QStringLiteral("objectchange"));
    if (!change.isNotice)
        return change;
    change.changeType = xml::ReadString(data, "changetype");
    change.icon = TTheIcon::FromFormValue(xml::ReadString(data, "form"));
    change.id = xml::ReadString(data, "id");
    change.custom = xml::Child(data, "custom");
    return change;
}

// The order of the tests matters: missing data fails even for a broadcast, and a broadcast is
// accepted before its data is read. Resize and destroy notices return true without work, since the
// fitter and the icon's ownership cover them.
std::optional<bool> RunGuestNotice(const QString &driverName, xml::Node data,
                                   const std::function<void(TTheIcon *icon, xml::Node custom)> &create)
{
    if (!data)
        return false;
    if (driverName.isEmpty())
        return true;
    const TObjectChange change = ReadObjectChange(data);
    if (!change.isNotice)
        return std::nullopt;
    if (!change.isCreate())
        return true;
    if (!change.icon)
        return false;
    create(change.icon, change.custom);
    return true;
}

void PlaceGuest(TTheIcon *icon, QWidget *guest)
{
    // Only a control inside this icon is ours to free; another driver's
    // object (a news feed) belongs to that driver.
    if (QObject *old = icon->GuestObj.data(); old && old->parent() == icon)
        delete old;
    icon->GuestObj.clear();
    guest->setParent(icon);
    new GuestFitter(icon, guest);
    // Needed because setParent leaves a widget hidden, even under a visible icon.
    guest->show();
    icon->GuestObj = guest;
}

} // namespace korvel
