#pragma once
#include <cstdint>

namespace korvel::kit {

// The value bounded to low ... high.
constexpr int32_t Clamp(int32_t low, int32_t high, int32_t value) noexcept
{
    return value < low ? low : (value > high ? high : value);
}

} // namespace korvel::kit
