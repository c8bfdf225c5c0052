#pragma once
// The object-change notices that custom icons send to the driver serving
// them, and the placing of a driver's own control inside such an icon.
#include "core/common/xml.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace korvel {

class TTheIcon;

struct TObjectChange
{
    // The data's `type` is "objectchange".
    bool isNotice = false;
    // "create", "resize" or "destroy" (as written).
    QString changeType;
    // The icon that `form` names, found through the live-icon registry;
    // null for 0, a missing value or an icon that is gone.
    TTheIcon *icon = nullptr;
    QString id;
    // The copy of the object's `custom` element; empty when left out.
    xml::Node custom;

    bool isCreate() const;
};

TObjectChange ReadObjectChange(xml::Node data);

// Makes `guest` the icon's control: frees the control that the icon's
// GuestObj holds when it is a widget inside this icon, makes `guest` a child
// of the icon filling its client area (and following its size), and keeps it
// in GuestObj. The icon owns the guest from then on.
void PlaceGuest(TTheIcon *icon, QWidget *guest);

// The start of ExecuteCmd for a driver whose controls live in icons: false
// without data, true for a broadcast; for an object-change notice true,
// after `create` made the control of a "create" notice, which fails without
// its icon. Empty for data that is a command to the driver itself.
std::optional<bool> RunGuestNotice(const QString &driverName, xml::Node data,
                                   const std::function<void(TTheIcon *icon, xml::Node custom)> &create);

// The guest control of the icon with that object id on screen, when that
// icon is served by the internal driver `driverName` (ignoring case) and
// holds a control of type T; null otherwise.
template <class T>
T *GuestOf(TTheIcon *icon, const QString &driverName);

} // namespace korvel

#include "screen/theicon.h"

namespace korvel {

template <class T>
T *GuestOf(TTheIcon *icon, const QString &driverName)
{
    if (!icon || icon->IntDriverName.compare(driverName, Qt::CaseInsensitive) != 0)
        return nullptr;
    return qobject_cast<T *>(icon->GuestObj.data());
}

} // namespace korvel
