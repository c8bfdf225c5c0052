// What the menu model tells about entries and menus: the alternative text of
// the current entry, a menu's colour, the search for a menu by one of its
// variables, and the fire state.
#include "core/main/window/runboardermain.h"

#include "core/common/colors.h"
#include "core/common/resstring.h"
#include "core/config/confignodes.h"
#include "core/config/nodehelpers.h"
#include "core/main/menus/menunodes.h"
#include "screen/browserlist.h"

namespace korvel {

QString TRunboarderMain::GetAlt() const
{
    const xml::Node entry = ConfigNodes ? ConfigNodes->CurrentEntry : xml::Node();
    if (!entry)
        return {};
    QString alt = ReadChildText(entry, "alt");
    if (alt.isEmpty() && IsObjectEntry(entry)) {
        const QString ref = xml::ReadString(entry, "ref");
        const xml::Node object = FindDescendantById(ConfigNodes->ObjectList, "object", ref);
        if (object) {
            alt = ReadChildText(object, "alt");
            if (alt.isEmpty()) {
                const int browser = IsBrowserObject(object) && BrowserList
                                        ? BrowserList->SearchItemID(ref)
                                        : -1;
                if (browser >= 0) {
                    alt = BrowserList->CurrentLinkText(browser);
                    if (alt.isEmpty())
                        alt = gResString().GetString(QStringLiteral("msg_unknlink"));
                    return alt;
                }
                alt = ReadChildText(xml::Child(object, "text"), "content");
            }
        }
    }
    if (alt.isEmpty())
        alt = xml::AttributeText(entry, "id");
    return alt;
}

TColor TRunboarderMain::GetEntryBgColor(xml::Node menu) const
{
    xml::Node colour = xml::Child(menu, "bgcolor");
    if (!colour && ConfigNodes)
        colour = xml::Child(ConfigNodes->ScreenSettings, "bgcolor");
    if (!colour)
        return kNoColor;
    // A malformed value must not break off the showing of a menu halfway.
    bool ok = true;
    return ColorFromNameChecked(xml::Text(colour), &ok);
}

xml::Node TRunboarderMain::FindMenuByValue(const QString &name, const QString &value) const
{
    return ConfigNodes ? FindMenuWithVariable(ConfigNodes->MenuList, name, value) : xml::Node();
}

void TRunboarderMain::SetEntered(bool value)
{
    if (fEntered == value)
        return;
    fEntered = value;
    BroadCastFire(value ? TBroadCastFire::bfenter : TBroadCastFire::bfexit);
}

} // namespace korvel
