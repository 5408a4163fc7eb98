// Real charts converted with "Play as BMS players do": every lane note of the
// OJN file, timed as a player of the format times it, lands within 1 ms of
// the time that BMS timing gives the chart's object (measure lengths, tempo
// changes on channels 03 and 08, stops on 09), and long notes stay whole.
#include "bms/BmsKeys.h"
#include "bms/BmsDocument.h"
#include "bms/CalculationsUnit.h"
#include "convert/ConversionRun.h"
#include "formats/OjnReader.h"
#include "support/OjnTiming.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarnwell {
namespace {

using test::TempDir;

// BMS timing, written out plainly: (lane, seconds) of every object on a key
// or long-note channel that `keyMap` sends to a lane.
std::vector<std::pair<int, double>> bmsTimes(const BmsDocument& document, const KeyMap& keyMap)
{
    const auto& definitions = document.definitions();
    std::map<int, double> lengths;
    for (const auto& line : document.lines())
        if (line.kind == BmsLineKind::Channel && line.channelNumber() == 2)
            lengths[line.measure] = std::strtod(std::string(line.value).c_str(), nullptr);
    const auto beatOf = [&](int measure, double fraction) {
        double beat = 0.0;
        for (int m = 0; m < measure; ++m)
            beat += 4.0 * (lengths.count(m) ? lengths[m] : 1.0);
        return beat + 4.0 * (lengths.count(measure) ? lengths[measure] : 1.0) * fraction;
    };
    std::multimap<double, double> tempoChanges; // beat -> tempo
    std::vector<std::pair<double, double>> stops; // beat, units of 1/192 measure
    std::vector<std::pair<int, double>> keyBeats; // lane, beat
    for (const auto& line : document.lines()) {
        if (line.kind != BmsLineKind::Channel)
            continue;
        const int channel = line.channelNumber();
        const std::size_t slots = line.value.size() / 2;
        for (std::size_t i = 0; i < slots; ++i) {
            const std::string pair(line.value.substr(2 * i, 2));
            if (pair == "00")
                continue;
            const double beat = beatOf(line.measure, double(i) / double(slots));
            if (channel == 3)
                tempoChanges.emplace(beat, std::strtol(pair.c_str(), nullptr, 16));
            else if (channel == 8)
                tempoChanges.emplace(beat, std::strtod(std::string(*definitions.tempo[Base36ToInt(pair)]).c_str(), nullptr));
            else if (channel == 9)
                stops.emplace_back(beat, std::strtod(std::string(*definitions.stop[Base36ToInt(pair)]).c_str(), nullptr));
            else if (const auto key = BmsKeyLane(channel); key && keyMap.lookup(*key) >= 2)
                keyBeats.emplace_back(keyMap.lookup(*key), beat);
        }
    }
    const double base = std::strtod(std::string(*definitions.baseTempo).c_str(), nullptr);
    const auto tempoAt = [&](double beat) { // a change at the beat counts
        double tempo = base;
        for (const auto& [at, value] : tempoChanges)
            if (at <= beat)
                tempo = value;
        return tempo;
    };
    const auto secondsAt = [&](double beat) { // a stop at the beat comes after
        double seconds = 0.0, from = 0.0, tempo = base;
        for (const auto& [at, value] : tempoChanges) {
            if (at >= beat)
                break;
            seconds += (at - from) * 60.0 / tempo;
            from = at;
            tempo = value;
        }
        seconds += (beat - from) * 60.0 / tempo;
        for (const auto& [at, units] : stops)
            if (at < beat)
                seconds += units / 48.0 * 60.0 / tempoAt(at);
        return seconds;
    };
    std::vector<std::pair<int, double>> times;
    for (const auto& [lane, beat] : keyBeats)
        times.emplace_back(lane, secondsAt(beat));
    std::sort(times.begin(), times.end());
    return times;
}

struct CorpusCase {
    const char* file;
    int stops;           // stops written as tempo changes
    bool longNotes;      // the chart has long notes
};

TEST(FaithfulCorpus, NotesPlayAtTheirBmsTimesAndLongNotesStayWhole)
{
    const auto dir = test::corpusDir() / "bms-rs";
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "no chart corpus at " << dir;
    // nc_mx: measure lengths, stops, tempo changes on 03 and 08 (its long
    // notes are on the scratch, which the key map drops); lilith_mx: tempo
    // changes and long notes on 51-59; J219: a plain 7-key chart.
    const CorpusCase cases[] = {{"nc_mx.bme", 27, false}, {"lilith_mx.bms", 0, true}, {"J219_7key.bms", 0, false}};
    KeyMap keyMap; // the seven keys of a 7-key chart on the seven lanes, the scratch dropped
    const int lanes[] = {2, 3, 4, 5, 6, -1, -1, 7, 8};
    for (int k = 0; k < 9; ++k)
        keyMap.set(1, k, lanes[k]);

    for (const CorpusCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string chart = (dir / c.file).string();
        TempDir out;
        ConversionJob job;
        job.outputFolder = out.path().string();
        DefaultValues(job, out.path().string());
        job.keyMap = keyMap;
        job.faithful = true;
        job.chartPaths[EX] = chart;
        VectorLogSink log;
        const ConversionResult result = RunConversion(job, log);
        ASSERT_FALSE(result.stopped) << result.stopMessage;
        const OjnFile file = ReadOjn(result.ojnPath);

        std::vector<std::pair<int, double>> converted;
        int starts = 0, ends = 0;
        std::map<int, int> open; // lane -> open long notes
        for (const auto& note : test::TimeNotes(file.packages[EX], file.header.bpm.get())) {
            if (note.channel > 8)
                continue;
            converted.emplace_back(note.channel, note.seconds);
            if (note.type == 2) {
                ++starts;
                EXPECT_EQ(open[note.channel]++, 0) << "a long note starts inside another at " << note.seconds;
            } else if (note.type == 3) {
                ++ends;
                EXPECT_EQ(open[note.channel]--, 1) << "a long note ends without a start at " << note.seconds;
            }
        }
        std::sort(converted.begin(), converted.end());
        const auto expected = bmsTimes(BmsDocument::Read(chart), keyMap);
        ASSERT_EQ(converted.size(), expected.size());
        int late = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(converted[i].first, expected[i].first);
            if (std::abs(converted[i].second - expected[i].second) > 0.001 && ++late <= 5)
                ADD_FAILURE() << "lane " << expected[i].first << ": " << converted[i].second << " s, BMS time "
                              << expected[i].second << " s";
        }
        EXPECT_EQ(late, 0);
        EXPECT_EQ(starts, ends);
        EXPECT_EQ(starts > 0, c.longNotes);

        for (const auto& package : file.packages[EX])
            EXPECT_LE(package.cells.size(), 192u);
        const std::string stopLine = "  Information: " + std::to_string(c.stops) + " stops were written as tempo changes.";
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), stopLine), c.stops > 0 ? 1 : 0);
    }
}

} // namespace
} // namespace tarnwell
