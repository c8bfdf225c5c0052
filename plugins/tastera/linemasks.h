#pragma once
// Which switch-box input a state of the modem-status lines is: each of fire,
// left, right, up, down and next is a mask of lines, matched in an order of
// most lines first.
#include <array>
#include <cstdint>

namespace korvel::tastera {

inline constexpr int kInputs = 6; // fire, left, right, up, down, next

struct TLineMasks
{
    std::array<int32_t, kInputs> mask{};   // by input number - 1
    std::array<bool, kInputs> enabled{};   // by input number - 1
    std::array<int32_t, kInputs> order{1, 2, 3, 4, 5, 6}; // input numbers

    // OR of all six masks: the lines the switch box watches.
    uint32_t AllLines() const noexcept;
    // The first input in `order` that is enabled and whose lines are all in
    // `state`; 0 when none.
    int32_t Match(uint32_t state) const noexcept;
};

// Reads the masks from the settings fire ... next (defaults 48, 128, 64, 16,
// 32, 80). Every enabled input's mask must lie in 16 ... 240 and differ from
// every other enabled input's; false otherwise. Then sorts the order.
bool ReadLineMasks(TLineMasks &masks) noexcept;

// The order by the number of lines of each mask, most first, by the exchange
// sort the switch box has always used: it is not stable, and which of two
// inputs with as many lines wins depends on it.
void SortByLineCount(TLineMasks &masks) noexcept;

} // namespace korvel::tastera
