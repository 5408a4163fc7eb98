#pragma once
// The keys of a BMS chart: which key of which player a channel plays.
#include "chart/Chart.h"

#include <optional>

namespace tarnwell {

// A key's long-note channel is its key channel plus 40.
inline constexpr int BmsLongNoteChannelOffset = 40;

// The key that a key channel (11-19, 21-29: player 1 or 2, key = last digit
// less one) or long-note channel (51-59, 61-69) plays; nullopt for every
// other channel.
constexpr std::optional<ChartLane> BmsKeyLane(int channel)
{
    const int key = channel > 50 ? channel - BmsLongNoteChannelOffset : channel;
    const int player = key / 10;
    const int position = key % 10 - 1;
    if (key < 11 || (player != 1 && player != 2) || position < 0)
        return std::nullopt;
    return ChartLane{player, position};
}

// The key channel of `lane` (11-19, 21-29), or its long-note channel (51-59,
// 61-69) when `longNote` is set.
constexpr int BmsKeyChannel(ChartLane lane, bool longNote = false)
{
    return lane.player * 10 + lane.key + 1 + (longNote ? BmsLongNoteChannelOffset : 0);
}

} // namespace tarnwell
