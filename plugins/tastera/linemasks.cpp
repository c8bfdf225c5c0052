/*
 * Turns settings into six line masks and finds the input that a state of the lines stands for.
 * `enabled` must be filled in before ReadLineMasks, which checks the enabled inputs and then sorts
 * `order`; Match relies on that order to prefer a combination over a part of it.
 */
#include "plugins/tastera/linemasks.h"

#include "plugins/kit/readers.h"

#include <bit>
#include <utility>

namespace korvel::tastera {

namespace {

constexpr const char *kNames[kInputs] = {"fire", "left", "right", "up", "down", "next"};
constexpr int32_t kDefaults[kInputs] = {48, 128, 64, 16, 32, 80};
constexpr int32_t kLowestMask = 16;
constexpr int32_t kHighestMask = 240;

int lineCount(int32_t mask)
{
    return std::popcount(uint32_t(mask));
}

} // namespace

uint32_t TLineMasks::AllLines() const noexcept
{
    // Disabled inputs contribute their lines too.
    uint32_t all = 0;
    for (int32_t m : mask)
        all |= uint32_t(m);
    return all;
}

int32_t TLineMasks::Match(uint32_t state) const noexcept
{
    for (int32_t input : order) {
        const size_t k = size_t(input - 1);
        // With the defaults, state 80 contains right (64), up (16) and next (80); next has two
        // lines, stands earlier and wins if enabled.
        if (enabled[k] && (state & uint32_t(mask[k])) == uint32_t(mask[k]))
            return input;
    }
    return 0;
}

void SortByLineCount(TLineMasks &masks) noexcept
{
    auto &order = masks.order;
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        for (size_t j = i + 1; j < order.size(); ++j) {
            // With the defaults just left and next trade places: 1, 6, 3, 4, 5, 2.
            if (lineCount(masks.mask[size_t(order[i] - 1)]) < lineCount(masks.mask[size_t(order[j] - 1)]))
                std::swap(order[i], order[j]);
        }
    }
}

bool ReadLineMasks(TLineMasks &masks) noexcept
{
    for (size_t k = 0; k < size_t(kInputs); ++k) {
        masks.mask[k] = kit::GetSettingInt(kNames[k], kDefaults[k]);
        masks.order[k] = int32_t(k + 1);
    }
    for (size_t k = 0; k < size_t(kInputs); ++k) {
        if (!masks.enabled[k])
            continue;
        // This also keeps out a mask of 0, which Match would find in every state.
        if (masks.mask[k] < kLowestMask || masks.mask[k] > kHighestMask)
            return false;
        for (size_t other = 0; other < size_t(kInputs); ++other) {
            if (other != k && masks.enabled[other] && masks.mask[other] == masks.mask[k])
                return false;
        }
    }
    SortByLineCount(masks);
    return true;
}

} // namespace korvel::tastera
