#pragma once
// The overlay merge by which difference configurations, command-list files
// and run-time changes reach the configuration.
#include "core/common/xml.h"

#include <functional>
#include <span>
#include <string_view>

namespace korvel {

using NameList = std::span<const std::string_view>;

// The command lists that a difference configuration replaces as a whole
// (the 23 names used for configuration files).
NameList WholeReplaceLists();
// The twelve object lists that `changeobject` and `changeobjectentry` replace.
NameList ObjectChangeLists();

// Overlays the children of `source` on those of `target`. Each child finds
// its counterpart by `id`, else by `name`, else by element name (all
// ignoring case; appended when there is none). A child with `deleteme`
// removes its counterpart; elements named in `names`, CDATA sections and
// `reference` or `list` commands replace theirs whole; any other element
// takes the child's text and attributes and is merged in turn. The
// attributes and text of `source` itself are never copied.
//
// `beforeRemove`, when given, hears of every element that a `deleteme`
// removes, before it goes: a merge into the running configuration releases
// the program's references to it there.
using RemovalNotice = std::function<void(xml::Node)>;
void MergeConfigNode(xml::Node source, xml::Node target, NameList names,
                     const RemovalNotice &beforeRemove = {});

// Adds a copy of `node` under `parent`, keyed by its `id` attribute among the
// children named `nodeName`. False when `node` has no id, and when a child
// with that id exists and `replace` is false.
bool AddNodeById(xml::Node node, xml::Node parent, bool replace, std::string_view nodeName);

// Adds the `command` children of a command-list file to the configuration's
// `commandlist`; commands whose id is already there, and commands without
// an id, are left out. False when either node is empty.
bool CopyCmdNode(xml::Node fromCmdList, xml::Node toCmdList);

} // namespace korvel
