// The keys of a BMS chart: which key of which player each channel plays.
#include "bms/BmsKeys.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwell {
namespace {

TEST(BmsKeys, KeyChannelsAndTheirLongNoteChannelsRoundTrip)
{
    std::vector<std::size_t> indexes;
    for (const int player : {1, 2}) {
        for (int key = 0; key < 9; ++key) {
            const ChartLane lane{player, key};
            const int channel = BmsKeyChannel(lane);
            const int longNote = BmsKeyChannel(lane, true);
            EXPECT_EQ(channel, 10 * player + key + 1);
            EXPECT_EQ(longNote, channel + 40);
            EXPECT_EQ(BmsKeyLane(channel), lane) << channel;
            EXPECT_EQ(BmsKeyLane(longNote), lane) << longNote;
            indexes.push_back(lane.index());
        }
    }
    // Player 1's keys first, each index once.
    for (std::size_t i = 0; i < indexes.size(); ++i)
        EXPECT_EQ(indexes[i], i);
}

TEST(BmsKeys, OtherChannelsHaveNone)
{
    for (const int channel : {-11, 0, 1, 9, 10, 20, 30, 31, 39, 40, 41, 50, 60, 70, 71, 79, 91, 111})
        EXPECT_EQ(BmsKeyLane(channel), std::nullopt) << channel;
}

} // namespace
} // namespace tarnwell
