#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnwell {

// One registered sample. `name` and `type` are derived from `path` whenever
// the path is set (setPath), never on their own.
class TSample {
public:
    std::int32_t id = 0;
    std::string name;
    std::string path;
    std::string type;

    // Sets `path` and derives `name` (the file name without folder and without
    // its last extension) and `type` (the last three characters of the
    // upper-cased extension, dot included: "kick.ogg" gives "OGG", "a.mp"
    // gives ".MP", no dot gives "").
    void setPath(const std::string& fullPath);
};

// The song's sample slots 1 to 999, in the order in which they were first
// filled since they were last emptied (the order the OJM writer packs them).
// Keys are the slot numbers in decimal without sign or leading zeros.
class SampleRegistry {
public:
    static constexpr int SlotCount = 999;

    // Called with the slot number after every change of that slot.
    using ChangeListener = std::function<void(int slot)>;

    static bool isSlot(int slot) { return slot >= 1 && slot <= SlotCount; }

    // The entry under `key` ("1" to "999"), or nullptr; any other text
    // ("01", "+1", " 1", "1000") names no entry.
    const TSample* find(const std::string& key) const;
    const TSample* findSlot(int slot) const;
    // Registers `path` in `slot`: an existing entry keeps its place, a new one
    // is appended. A slot outside 1 to 999 is never registered: throws
    // tarnwell::Error and changes nothing.
    void registerSample(int slot, const std::string& path);
    // Empties `slot` and closes the gap in the order; an empty or invalid slot
    // changes nothing (and notifies nobody).
    void remove(int slot);
    // The first slot from 1 up without an entry, or 0 when all are in use.
    int firstFreeSlot() const;

    int count() const { return static_cast<int>(entries_.size()); }
    const TSample& at(int index) const { return entries_[static_cast<std::size_t>(index)]; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    void setChangeListener(ChangeListener listener) { listener_ = std::move(listener); }

private:
    void notify(int slot) const;

    std::vector<TSample> entries_;
    // Slot -> position in entries_, -1 when empty; index 0 is unused.
    std::array<int, SlotCount + 1> position_ = filledPositions();
    ChangeListener listener_;

    static std::array<int, SlotCount + 1> filledPositions()
    {
        std::array<int, SlotCount + 1> positions{};
        positions.fill(-1);
        return positions;
    }
};

} // namespace tarnwell
