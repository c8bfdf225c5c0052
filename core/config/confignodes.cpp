/*
 * Keeps handles to a configuration's main elements, found level by level under the root, then
 * `user_profile`, then `input`, so each parent must be looked up before its children.
 */
#include "core/config/confignodes.h"

namespace korvel {

bool TConfigNodes::CheckNodes() const
{
    return UserProfile && ObjectList && MenuList;
}

void TConfigNodes::ClearNodes()
{
    *this = TConfigNodes();
}

bool TConfigNodes::FillFromRoot(xml::Node root)
{
    // Also empties CurrentMenu, CurrentEntry and DownObject, which nothing below sets and which
    // would otherwise keep pointing into the earlier configuration.
    ClearNodes();
    UserProfile = xml::Child(root, "user_profile");
    ObjectList = xml::Child(root, "objectlist");
    MenuList = xml::Child(root, "menulist");
    CommandList = xml::Child(root, "commandlist");
    OnLists = xml::Child(root, "eventlist");
    StringList = xml::Child(root, "stringlist");
    ScreenSettings = xml::Child(UserProfile, "screen");
    DriverSettings = xml::Child(UserProfile, "driversettings");
    IntDriverSettings = xml::Child(UserProfile, "internaldriversettings");
    InputList = xml::Child(UserProfile, "input");
    EventList = xml::Child(InputList, "events");
    InputGen = xml::Child(InputList, "general");
    return CheckNodes();
}

} // namespace korvel
