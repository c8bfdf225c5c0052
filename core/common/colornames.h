#pragma once
// The colour names that configurations may use, with their 0xRRGGBB values.
#include <cstdint>
#include <span>

namespace korvel {

struct RColor
{
    const char *Name;
    uint32_t Value;
};

std::span<const RColor> ColorNameTable();

} // namespace korvel
