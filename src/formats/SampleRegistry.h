#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnwell {

// One registered sample. `name` and `type` are derived from `path` whenever
// the path is set.
class TSample {
public:
    std::int32_t id = 0;
    std::string name;
    std::string path;
    std::string type;
};

// The song's sample slots 1 to 999, in the order in which they were first
// filled since they were last emptied (the order the OJM writer packs them).
class SampleRegistry {
public:
    static constexpr int SlotCount = 999;

    // Called with the slot number after every change of that slot.
    using ChangeListener = std::function<void(int slot)>;

    const TSample* find(const std::string& key) const;
    const TSample* findSlot(int slot) const;
    // Registers `path` in `slot` (1 to 999): an existing entry keeps its place.
    void registerSample(int slot, const std::string& path);
    void remove(int slot);
    // The first slot from 1 up without an entry, or 0 when all are in use.
    int firstFreeSlot() const;

    int count() const { return static_cast<int>(entries_.size()); }
    const TSample& at(int index) const { return entries_[static_cast<std::size_t>(index)]; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    void setChangeListener(ChangeListener listener) { listener_ = std::move(listener); }

private:
    std::vector<TSample> entries_;
    ChangeListener listener_;
};

} // namespace tarnwell
