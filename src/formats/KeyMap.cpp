#include "formats/KeyMap.h"

#include "core/Error.h"

#include <string>

namespace tarnwell {

const std::array<KeyMapPreset, 7> KeyMapPresets = {{
    {"Default", {2, 3, 4, 5, 6, -1, -1, 7, 8,
                 -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {"Scratchy", {3, 4, 5, 6, 7, 2, -1, 8, -1,
                  -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {"R-Scratchy", {-1, 2, 3, 4, 5, 8, -1, 6, 7,
                    -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {"Default P2", {-1, -1, -1, -1, -1, -1, -1, -1, -1,
                    2, 3, 4, 5, 6, -1, -1, 7, 8}},
    {"Scratchy P2", {-1, -1, -1, -1, -1, -1, -1, -1, -1,
                     3, 4, 5, 6, 7, 2, -1, 8, -1}},
    {"R-Scratchy P2", {-1, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, 2, 3, 4, 5, 8, -1, 6, 7}},
    // Key "4" of both players lands on the middle lane.
    {"Half-Half", {2, 3, 4, 5, -1, -1, -1, -1, -1,
                   -1, -1, -1, 5, 6, -1, -1, 7, 8}},
}};

const KeyMapTable& StartupKeyMap = KeyMapPresets[StartupPresetIndex].table;

namespace {

std::size_t entryIndex(int player, int k)
{
    if (player != 1 && player != 2)
        throw Error("There is no player " + std::to_string(player) + " in the key map.");
    if (k < 0 || k > 8)
        throw Error("There is no key position " + std::to_string(k) + " in the key map.");
    return ChartLane{player, k}.index();
}

} // namespace

std::int32_t KeyMap::lookup(ChartLane lane) const
{
    const std::size_t index = lane.index();
    return lane.player >= 1 && lane.player <= 2 && lane.key >= 0 && lane.key <= 8 ? entries_[index] : -1;
}

void KeyMap::set(int player, int k, std::int32_t value)
{
    const std::size_t index = entryIndex(player, k);
    if (value != -1 && (value < 2 || value > 8))
        throw Error("Lane " + std::to_string(value) + " does not exist: a key goes to a lane from 2 to 8 or to -1.");
    entries_[index] = value;
}

std::int32_t KeyMap::get(int player, int k) const
{
    return entries_[entryIndex(player, k)];
}

void KeyMap::loadStartup()
{
    entries_ = StartupKeyMap;
}

void KeyMap::applyPreset(int index)
{
    if (index < 0 || index >= static_cast<int>(KeyMapPresets.size()))
        throw Error("There is no key map preset " + std::to_string(index) + ".");
    entries_ = KeyMapPresets[static_cast<std::size_t>(index)].table;
}

} // namespace tarnwell
