#pragma once
// Small value types that configurations, screen objects and actions share.
#include <cstdint>

namespace korvel {

// A colour value: red in the lowest byte, green in the second, blue in the
// third, top byte 0. Two values outside that range mean something of their
// own (see colors.h).
using TColor = int32_t;

// Marks a coordinate that a configuration element does not give, and an
// icon override that is not set.
inline constexpr int32_t kUnsetCoord = INT32_MIN; // $80000000

// Text and bar placement of icons. The numbering is fixed: values are stored.
enum THAlign { hUndef, hLeft, hRight, hCenter, hNo };
enum TVAlign { vUndef, vAbove, vTop, vMiddle, vBottom, vBelow, vClient };
enum TLVAlign { vlUndef, vlTop, vlMiddle, vlBottom };

// The look of an object; oSUnkn means "leave the state as it is".
enum TObjectState { oSUnkn, osNorm, osHigh, osDis };

} // namespace korvel
