// The broadcasts that tell every driver about pause, driver changes, focus,
// new menus and fires: first the plug-ins, then the internal drivers.
#include "core/main/window/runboardermain.h"

#include "core/config/nodehelpers.h"
#include "core/drivers/tempnodes.h"

namespace korvel {

// Tells the drivers about events by building a temporary broadcast node for each and passing it to
// SendBroadcast, whose result is returned. Simple events carry a single text, while the entry and
// menu events fill a data node before sending. The node is owned by a local, so it lives until the
// send returns. Without TempNodeList nothing is sent.
bool TRunboarderMain::BroadCastPause(bool mode)
{
    if (!TempNodeList)
        return false;
    const xml::OwnedNode node = TempNodeList->AddBroadcast(QStringLiteral("pausemode"), BoolToText(mode));
    return SendBroadcast(node.node());
}

bool TRunboarderMain::BroadCastDriverChange(const QString &driverName)
{
    if (!TempNodeList)
        return false;
    const xml::OwnedNode node = TempNodeList->AddBroadcast(QStringLiteral("driverchanged"), driverName);
    return SendBroadcast(node.node());
}

bool TRunboarderMain::BroadCastEntryFocused(xml::Node entry, bool start)
{
    if (!TempNodeList)
        return false;
    xml::Node data;
    // The call points `data` at the part to fill, so the writes below must come after it and
    // before the send.
    const xml::OwnedNode node = TempNodeList->AddBroadcast(QStringLiteral("entryfocused"), QString(), &data);
    xml::WriteString(data, "id", xml::AttributeText(entry, "id"));
    xml::WriteString(data, "type", xml::AttributeText(entry, "type"));
    xml::WriteInteger(data, "subindex", CurrentLinkOfEntry(entry));
    xml::WriteString(data, "start", BoolToText(start));
    return SendBroadcast(node.node());
}

bool TRunboarderMain::BroadCastNewMenu(const QString &menuId, bool start, const QString &startEntryId)
{
    if (!TempNodeList)
        return false;
    xml::Node data;
    const xml::OwnedNode node = TempNodeList->AddBroadcast(QStringLiteral("newmenu"), QString(), &data);
    xml::WriteString(data, "id", menuId);
    xml::WriteString(data, "startentry", startEntryId);
    xml::WriteString(data, "start", BoolToText(start));
    return SendBroadcast(node.node());
}

// The timer is switched before the TempNodeList test, so scanning pauses even when no broadcast
// can go out; that case counts as success here, unlike in the other broadcasts.
bool TRunboarderMain::BroadCastFire(TBroadCastFire which)
{
    // The own scanning rests while a fire runs.
    if (IntCyclera) {
        // Any value but bfenter restarts the timer, so each enter needs its exit.
        if (which == TBroadCastFire::bfenter)
            tCyclera.stop();
        else
            tCyclera.start();
    }
    if (!TempNodeList)
        return true;
    const xml::OwnedNode node = TempNodeList->AddBroadcast(
        QStringLiteral("fire"),
        which == TBroadCastFire::bfenter ? QStringLiteral("enter") : QStringLiteral("exit"));
    return SendBroadcast(node.node());
}

} // namespace korvel
