#pragma once
// Handles of the launched configuration's main elements. The holder owns
// none of them: every load of a new configuration and every action that
// deletes elements must clear or refill it first.
#include "core/common/xml.h"

namespace korvel {

class TConfigNodes
{
public:
    // True when `user_profile`, `objectlist` and `menulist` are all set.
    bool CheckNodes() const;
    // Sets every handle to the empty node.
    void ClearNodes();
    // Finds the main elements under `root` and under its `user_profile` and
    // `input` by element name (ignoring case). The current menu, entry and
    // pressed object are left empty. Returns CheckNodes().
    bool FillFromRoot(xml::Node root);

    xml::Node UserProfile;
    xml::Node ObjectList;
    xml::Node MenuList;
    xml::Node InputList;
    xml::Node InputGen;
    xml::Node ScreenSettings;
    xml::Node DriverSettings;
    xml::Node IntDriverSettings;
    xml::Node EventList;
    xml::Node OnLists;
    xml::Node StringList;
    xml::Node CommandList;
    xml::Node CurrentMenu;
    xml::Node CurrentEntry;
    xml::Node DownObject;
};

} // namespace korvel
