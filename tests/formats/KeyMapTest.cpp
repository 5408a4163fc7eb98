#include "formats/KeyMap.h"
#include "core/Error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwell {
namespace {

constexpr int X = -1;

TEST(KeyMap, PresetsHoldTheirTablesInOrder)
{
    const struct {
        std::string name;
        KeyMapTable table;
    } expected[] = {
        {"Default", {2, 3, 4, 5, 6, X, X, 7, 8, /**/ X, X, X, X, X, X, X, X, X}},
        {"Scratchy", {3, 4, 5, 6, 7, 2, X, 8, X, /**/ X, X, X, X, X, X, X, X, X}},
        {"R-Scratchy", {X, 2, 3, 4, 5, 8, X, 6, 7, /**/ X, X, X, X, X, X, X, X, X}},
        {"Default P2", {X, X, X, X, X, X, X, X, X, /**/ 2, 3, 4, 5, 6, X, X, 7, 8}},
        {"Scratchy P2", {X, X, X, X, X, X, X, X, X, /**/ 3, 4, 5, 6, 7, 2, X, 8, X}},
        {"R-Scratchy P2", {X, X, X, X, X, X, X, X, X, /**/ X, 2, 3, 4, 5, 8, X, 6, 7}},
        {"Half-Half", {2, 3, 4, 5, X, X, X, X, X, /**/ X, X, X, 5, 6, X, X, 7, 8}},
    };
    ASSERT_EQ(KeyMapPresets.size(), std::size(expected));
    for (std::size_t i = 0; i < KeyMapPresets.size(); ++i) {
        EXPECT_EQ(KeyMapPresets[i].name, expected[i].name) << i;
        EXPECT_EQ(KeyMapPresets[i].table, expected[i].table) << expected[i].name;
        // Channels 17 and 27 have no key: always dropped.
        EXPECT_EQ(KeyMapPresets[i].table[6], -1);
        EXPECT_EQ(KeyMapPresets[i].table[15], -1);
    }
    EXPECT_EQ(StartupKeyMap, KeyMapPresets[1].table);
    EXPECT_EQ(KeyMap().entries(), StartupKeyMap);
}

TEST(KeyMap, LooksUpEachKeyOfBothPlayers)
{
    KeyMap map;
    for (int k = 0; k < 9; ++k) {
        map.set(1, k, k == 6 ? -1 : 2 + (k % 7));
        map.set(2, k, k == 6 ? -1 : 8 - (k % 7));
    }
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(map.lookup({1, k}), map.get(1, k)) << k;
        EXPECT_EQ(map.lookup({2, k}), map.get(2, k)) << k;
        EXPECT_EQ(map.entries()[static_cast<std::size_t>(k)], map.get(1, k));
        EXPECT_EQ(map.entries()[static_cast<std::size_t>(9 + k)], map.get(2, k));
    }
    for (const ChartLane lane : {ChartLane{0, 0}, ChartLane{3, 0}, ChartLane{1, -1}, ChartLane{1, 9}, ChartLane{2, 9}})
        EXPECT_EQ(map.lookup(lane), -1) << lane.player << " " << lane.key;
}

TEST(KeyMap, SetChangesOneEntryOnly)
{
    KeyMap map;
    map.set(1, 2, 8); // key "3" onto the lane of key "6"
    EXPECT_EQ(map.lookup({1, 2}), 8);
    EXPECT_EQ(map.lookup({1, 7}), 8);
    map.set(2, 3, 5);
    EXPECT_EQ(map.lookup({2, 3}), 5);
    map.set(1, 0, -1);
    EXPECT_EQ(map.lookup({1, 0}), -1);

    KeyMapTable expected = StartupKeyMap;
    expected[2] = 8;
    expected[12] = 5;
    expected[0] = -1;
    EXPECT_EQ(map.entries(), expected);
}

TEST(KeyMap, RejectsPositionsAndLanesThatDoNotExist)
{
    KeyMap map;
    const auto before = map;
    EXPECT_THROW(map.set(0, 0, 2), Error);
    EXPECT_THROW(map.set(3, 0, 2), Error);
    EXPECT_THROW(map.set(1, -1, 2), Error);
    EXPECT_THROW(map.set(1, 9, 2), Error);
    for (const int lane : {-2, 0, 1, 9})
        EXPECT_THROW(map.set(1, 0, lane), Error) << lane;
    EXPECT_THROW(map.applyPreset(-1), Error);
    EXPECT_THROW(map.applyPreset(7), Error);
    EXPECT_EQ(map, before);
}

TEST(KeyMap, PresetsReplaceTheWholeMap)
{
    KeyMap map;
    map.set(2, 0, 4);
    map.applyPreset(0); // "Default" unmaps every player 2 key
    EXPECT_EQ(map.entries(), KeyMapPresets[0].table);
    map.applyPreset(3); // "Default P2" drops every player 1 key and long note
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(map.lookup({1, k}), -1) << k;
    map.loadStartup();
    EXPECT_EQ(map.entries(), StartupKeyMap);
}

TEST(KeyMap, PlayerTwoPresetsMirrorThePlayerOnePresets)
{
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& p1 = KeyMapPresets[i].table;
        const auto& p2 = KeyMapPresets[i + 3].table;
        for (std::size_t k = 0; k < 9; ++k) {
            EXPECT_EQ(p1[k], p2[k + 9]);
            EXPECT_EQ(p1[k + 9], p2[k]);
        }
        EXPECT_EQ(KeyMapPresets[i + 3].name, std::string(KeyMapPresets[i].name) + " P2");
    }
}

} // namespace
} // namespace tarnwell
