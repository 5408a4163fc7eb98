#pragma once
#include "chart/Chart.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwell {

// Which O2Jam lane (2 to 8) each key of the source chart (a ChartLane) goes
// to, or -1 for "drop", by ChartLane::index: entries 0 to 8 player 1's keys,
// 9 to 17 player 2's.
using KeyMapTable = std::array<std::int32_t, ChartKeyLaneCount>;

struct KeyMapPreset {
    std::string_view name;
    KeyMapTable table;
};

extern const std::array<KeyMapPreset, 7> KeyMapPresets;
// The window and the command line start with "Scratchy".
inline constexpr std::size_t StartupPresetIndex = 1;
extern const KeyMapTable& StartupKeyMap;

class KeyMap {
public:
    KeyMap() { loadStartup(); }

    // The lane that a key of the source chart goes to: 2 to 8, or -1.
    std::int32_t lookup(ChartLane lane) const;
    // player 1 or 2, key position k 0 to 8, value -1 or 2 to 8.
    void set(int player, int k, std::int32_t value);
    std::int32_t get(int player, int k) const;
    void loadStartup();
    void applyPreset(int index);

    const KeyMapTable& entries() const { return entries_; }
    bool operator==(const KeyMap&) const = default;

private:
    KeyMapTable entries_{};
};

} // namespace tarnwell
