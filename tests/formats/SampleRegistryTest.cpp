/*
 * Tests the registry of numbered sample slots, 1 to 999. It covers how a path's name and type are
 * derived, the order entries keep as slots are filled, replaced and emptied, and which string keys
 * find a slot. It also checks that slots out of range are refused, what the first free slot is,
 * and when the change listener runs. Order is observed by iterating the registry, and the listener
 * inspects the registry from inside its own call.
 */
#include "core/Error.h"
#include "formats/SampleRegistry.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwell {
namespace {

// Gives the slot numbers in iteration order, which the tests compare with the order slots were
// first filled.
std::vector<int> order(const SampleRegistry& registry)
{
    std::vector<int> ids;
    for (const TSample& sample : registry)
        ids.push_back(sample.id);
    return ids;
}

struct NameCase {
    const char* path;
    const char* name;
    const char* type;
};

TEST(SampleRegistry, DerivesNameAndTypeFromThePath)
{
    // The name is the file part up to its last dot, and the type is the file part's last three
    // characters upper-cased, dot or not. So "kick.drum.ogg" gives "kick.drum", "a.mp" gives ".MP"
    // and "KICK.WAV 2" gives "V 2". A file part with no dot has an empty type, even when its
    // folder's name holds one.
    const NameCase cases[] = {
        {"C:\\song\\KICK.WAV", "KICK", "WAV"},
        {"C:\\Music\\Snare.Ogg", "Snare", "OGG"},
        {"/home/me/kick.drum.ogg", "kick.drum", "OGG"},
        {"a.jpeg", "a", "PEG"},
        {"a.mp", "a", ".MP"},
        {"/x/noext", "noext", ""},
        {"dir.x\\file", "file", ""},
        {"C:kick.wav", "kick", "WAV"},
        {"/song/KICK.WAV 2", "KICK", "V 2"},
        {"/song/", "", ""},
        {"", "", ""},
    };
    for (const NameCase& c : cases) {
        SampleRegistry registry;
        registry.registerSample(3, c.path);
        const TSample* sample = registry.findSlot(3);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(sample->id, 3);
        EXPECT_EQ(sample->path, c.path);
        EXPECT_EQ(sample->name, c.name) << c.path;
        EXPECT_EQ(sample->type, c.type) << c.path;
    }
}

TEST(SampleRegistry, KeepsFirstFillOrderAcrossReRegistrationAndRemoval)
{
    SampleRegistry registry;
    registry.registerSample(5, "a.wav");
    registry.registerSample(2, "b.ogg");
    registry.registerSample(9, "c.ogg");
    // Registering a filled slot again replaces its entry in place, so position 0 now holds "d".
    registry.registerSample(5, "d.ogg"); // keeps its place
    EXPECT_EQ(order(registry), (std::vector<int>{5, 2, 9}));
    EXPECT_EQ(registry.at(0).name, "d");

    registry.remove(2); // closes the gap
    EXPECT_EQ(order(registry), (std::vector<int>{5, 9}));
    EXPECT_EQ(registry.findSlot(2), nullptr);
    // Removing slot 2 moves slot 9 down one position, and the slot lookup must follow that move.
    EXPECT_EQ(registry.findSlot(9)->name, "c"); // index follows the moved entry

    registry.registerSample(2, "e.ogg"); // emptied and filled again: last
    EXPECT_EQ(order(registry), (std::vector<int>{5, 9, 2}));
    EXPECT_EQ(registry.count(), 3);
    EXPECT_EQ(registry.find("2")->name, "e");
}

TEST(SampleRegistry, LooksUpOnlyCanonicalKeys)
{
    SampleRegistry registry;
    registry.registerSample(1, "a.ogg");
    registry.registerSample(999, "z.ogg");
    EXPECT_EQ(registry.find("1")->name, "a");
    EXPECT_EQ(registry.find("999")->name, "z");
    // Only the plain decimal form of a slot in range finds it: no leading zeros, signs or spaces,
    // and no numbers outside 1 to 999.
    for (const char* key : {"01", "0", "", "+1", " 1", "1 ", "1000", "-1", "x", "9990"})
        EXPECT_EQ(registry.find(key), nullptr) << '"' << key << '"';
    EXPECT_EQ(registry.findSlot(0), nullptr);
    EXPECT_EQ(registry.findSlot(1000), nullptr);
}

TEST(SampleRegistry, RefusesSlotsOutside1To999WithoutChange)
{
    SampleRegistry registry;
    int calls = 0;
    registry.setChangeListener([&](int) { ++calls; });
    for (int slot : {0, -1, 1000, 1295})
        EXPECT_THROW(registry.registerSample(slot, "a.ogg"), Error) << slot;
    // Removing an out-of-range or empty slot does nothing and, like the refused registrations,
    // never calls the listener.
    registry.remove(0);
    registry.remove(1000);
    registry.remove(7); // empty slot
    EXPECT_EQ(registry.count(), 0);
    EXPECT_EQ(calls, 0);
}

TEST(SampleRegistry, FirstFreeSlot)
{
    SampleRegistry registry;
    EXPECT_EQ(registry.firstFreeSlot(), 1);
    for (int slot : {1, 2, 3, 10})
        registry.registerSample(slot, "x.ogg");
    EXPECT_EQ(registry.firstFreeSlot(), 4);
    // Once all SlotCount slots are filled, firstFreeSlot reports 0; removing 998 then makes it the
    // lowest free slot.
    for (int slot = 1; slot <= SampleRegistry::SlotCount; ++slot)
        registry.registerSample(slot, "x.ogg");
    EXPECT_EQ(registry.firstFreeSlot(), 0);
    registry.remove(998);
    EXPECT_EQ(registry.firstFreeSlot(), 998);
}

TEST(SampleRegistry, NotifiesTheSlotAfterEachChange)
{
    SampleRegistry registry;
    std::vector<std::pair<int, bool>> calls; // slot, has an entry when called
    registry.setChangeListener([&](int slot) { calls.emplace_back(slot, registry.findSlot(slot) != nullptr); });
    registry.registerSample(4, "a.ogg");
    registry.registerSample(4, "b.ogg");
    registry.registerSample(7, "c.ogg");
    registry.remove(4);
    // Replacing slot 4 notifies again, and the listener sees the removal with the slot already
    // empty.
    EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{4, true}, {4, true}, {7, true}, {4, false}}));
}

} // namespace
} // namespace tarnwell
