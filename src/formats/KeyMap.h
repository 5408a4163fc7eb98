#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwell {

// Which O2Jam lane (2 to 8) each BMS key channel goes to, or -1 for "drop".
// Entries 0 to 8: player 1 (channels 11-19, long notes 51-59);
// entries 9 to 17: player 2 (channels 21-29, long notes 61-69).
using KeyMapTable = std::array<std::int32_t, 18>;

// One key of the key map: player 1 or 2 and key position 0 to 8, which is
// the last digit of the key's channels less one.
struct KeyMapEntry {
    int player = 1;
    int position = 0;
    // Its place in a KeyMapTable.
    std::size_t index() const { return static_cast<std::size_t>((player - 1) * 9 + position); }
    bool operator==(const KeyMapEntry&) const = default;
};

// The entry that a key channel (11-19, 21-29) or long-note channel (51-59,
// 61-69) goes through; nullopt for every other channel.
std::optional<KeyMapEntry> KeyMapEntryOfChannel(int channel);
// The key channel of `entry` (11-19, 21-29), or its long-note channel
// (51-59, 61-69) when `longNote` is set.
int KeyChannelOfEntry(KeyMapEntry entry, bool longNote = false);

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

    // Entry for a key channel (11-19, 21-29) or long-note channel (51-59, 61-69).
    std::int32_t lookup(int channel) const;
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
