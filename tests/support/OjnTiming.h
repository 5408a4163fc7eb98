#pragma once
// Times the notes of an OJN note section in seconds, as a player of the
// format does: the header's tempo from the start, channel 0 packages the
// length of their measure (a fraction of 4/4), channel 1 packages tempo
// changes, every other channel notes; a package's n cells divide its measure
// evenly; a tempo change at a note's place counts only after it.
#include "formats/OjnReader.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace tarnwell::test {

struct TimedNote {
    double seconds = 0.0;
    std::uint16_t channel = 0; // 2 to 8 a lane, 9 and up background
    std::uint16_t sample = 0;
    std::uint8_t type = 0;
};

// The notes of `packages` by time (then channel), with the start tempo `bpm`.
inline std::vector<TimedNote> TimeNotes(const std::vector<OjnPackage>& packages, double bpm)
{
    std::map<std::int32_t, double> lengths;
    for (const auto& p : packages)
        if (p.channel == 0 && !p.cells.empty() && p.tempoAt(0) != 0.0f)
            lengths[p.measure] = p.tempoAt(0);
    const auto lengthOf = [&](std::int32_t m) {
        const auto it = lengths.find(m);
        return it == lengths.end() ? 1.0 : it->second;
    };
    const auto beatOf = [&](std::int32_t measure, double fraction) {
        double beat = 0.0;
        for (std::int32_t m = 0; m < measure; ++m)
            beat += 4.0 * lengthOf(m);
        return beat + 4.0 * lengthOf(measure) * fraction;
    };
    std::vector<std::pair<double, double>> changes; // (beat, tempo) in file order
    for (const auto& p : packages)
        if (p.channel == 1)
            for (std::size_t c = 0; c < p.cells.size(); ++c)
                if (p.tempoAt(c) != 0.0f)
                    changes.emplace_back(beatOf(p.measure, double(c) / double(p.cells.size())), p.tempoAt(c));
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto secondsAt = [&](double beat) {
        double seconds = 0.0, from = 0.0, tempo = bpm;
        for (const auto& [at, value] : changes) {
            if (at >= beat)
                break;
            seconds += (at - from) * 60.0 / tempo;
            from = at;
            tempo = value;
        }
        return seconds + (beat - from) * 60.0 / tempo;
    };
    std::vector<TimedNote> notes;
    for (const auto& p : packages) {
        if (p.channel <= 1)
            continue;
        for (std::size_t c = 0; c < p.cells.size(); ++c)
            if (p.sampleAt(c) != 0)
                notes.push_back({secondsAt(beatOf(p.measure, double(c) / double(p.cells.size()))), p.channel,
                                 p.sampleAt(c), p.noteTypeAt(c)});
    }
    // By time to the microsecond, then channel: notes of one time keep one order.
    const auto micros = [](double seconds) { return static_cast<long long>(seconds * 1e6 + 0.5); };
    std::stable_sort(notes.begin(), notes.end(), [&](const TimedNote& a, const TimedNote& b) {
        return micros(a.seconds) != micros(b.seconds) ? micros(a.seconds) < micros(b.seconds) : a.channel < b.channel;
    });
    return notes;
}

} // namespace tarnwell::test
