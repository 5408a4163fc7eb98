#include "song/ChartChoice.h"

#include "formats/OjnNotes.h"

#include <algorithm>
#include <tuple>

namespace tarnwell {

namespace {

// 0 single play of 7 keys, 1 single play of 5 keys, 2 everything else: by
// the keys the chart's notes use, which may be one side's alone whatever
// #PLAYER says.
int preferenceGroup(const SongChartCandidate& chart)
{
    if (chart.keyMode == 7)
        return 0;
    if (chart.keyMode == 5)
        return 1;
    return 2;
}

const char* groupName(int group)
{
    switch (group) {
    case 0: return "single-play 7-key";
    case 1: return "single-play 5-key";
    case 3: return "single-play";
    default: return "14-key or double-play";
    }
}

std::string describe(const SongChartCandidate& chart)
{
    std::string text = "#DIFFICULTY ";
    text += chart.difficulty > 0 ? std::to_string(chart.difficulty) : std::string("none");
    text += ", level " + (chart.playLevel > 0 ? std::to_string(chart.playLevel) : std::string("unknown")) + ", "
            + std::to_string(chart.noteCount) + " notes, " + std::to_string(chart.keyMode) + " keys";
    if (chart.player != 1)
        text += ", #PLAYER " + std::to_string(chart.player);
    return text;
}

} // namespace

SongChartChoice ChooseDifficulties(const std::vector<SongChartCandidate>& candidates)
{
    SongChartChoice choice;
    if (candidates.empty())
        return choice;

    // The easy charts of a 7-key song often leave keys 6 and 7 empty and look
    // like 5-key charts: 5- and 7-key charts make one set unless there are
    // 7-key charts enough for all three difficulties.
    std::array<int, 3> inGroup{};
    for (const auto& chart : candidates)
        ++inGroup[static_cast<std::size_t>(preferenceGroup(chart))];
    const int best = inGroup[0] >= 3 ? 0 : inGroup[0] + inGroup[1] > 0 ? 3 : 2;
    const auto belongs = [best](const SongChartCandidate& chart) {
        const int group = preferenceGroup(chart);
        return best == 3 ? group <= 1 : group == best;
    };
    // Charts of a known level in their order. A chart whose level is unknown
    // (#PLAYLEVEL missing or 0) is placed by its notes: after as many of
    // them as have no more notes than it.
    std::vector<int> order, unknown;
    for (int i = 0; i < static_cast<int>(candidates.size()); ++i)
        if (belongs(candidates[static_cast<std::size_t>(i)]))
            (candidates[static_cast<std::size_t>(i)].playLevel > 0 ? order : unknown).push_back(i);
    const auto of = [&](int i) -> const SongChartCandidate& { return candidates[static_cast<std::size_t>(i)]; };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const auto& x = of(a);
        const auto& y = of(b);
        return std::tuple(x.difficulty, x.playLevel, x.noteCount, x.path.filename().string())
               < std::tuple(y.difficulty, y.playLevel, y.noteCount, y.path.filename().string());
    });
    std::stable_sort(unknown.begin(), unknown.end(), [&](int a, int b) {
        const auto& x = of(a);
        const auto& y = of(b);
        return std::tuple(x.noteCount, x.difficulty, x.path.filename().string())
               < std::tuple(y.noteCount, y.difficulty, y.path.filename().string());
    });
    const std::vector<int> known = order;
    for (std::size_t u = unknown.size(); u-- > 0;) {
        // Placed from the most notes down: each goes before the unknown ones
        // placed already, which have as many notes or more.
        const int notes = of(unknown[u]).noteCount;
        const auto before = std::count_if(known.begin(), known.end(), [&](int k) { return of(k).noteCount <= notes; });
        auto at = order.begin();
        for (std::ptrdiff_t seen = 0; seen < before; ++at)
            if (of(*at).playLevel > 0)
                ++seen;
        order.insert(at, unknown[u]);
    }

    const int n = static_cast<int>(order.size());
    choice.chart[EX] = order.front();
    choice.chart[HX] = n >= 2 ? order.back() : order.front();
    choice.borrowed[HX] = n < 2;
    // NX: of the charts in between, the one closest to the middle (the
    // easier one of two equally close).
    choice.chart[NX] = n >= 3 ? order[static_cast<std::size_t>((n - 1) / 2)] : order.front();
    choice.borrowed[NX] = n < 3;

    const char* rank[3] = {"the easiest", "the middle one", "the hardest"};
    for (int d = EX; d <= HX; ++d) {
        const auto& chart = candidates[static_cast<std::size_t>(choice.chart[d])];
        std::string line = "  - " + std::string(DifficultyNames[d]);
        if (choice.borrowed[d]) {
            const int from = d == HX ? NX : EX;
            line += " plays the notes of the " + std::string(DifficultyNames[from]) + " chart \""
                    + chart.path.filename().string() + "\": the song has " + std::to_string(n)
                    + (n == 1 ? " chart." : " charts.");
        } else {
            line += " chart: \"" + chart.path.filename().string() + "\" (" + describe(chart) + "), "
                    + rank[d] + " of " + std::to_string(n) + " " + groupName(best) + (n == 1 ? " chart." : " charts.");
        }
        choice.logLines.push_back(LogLine::plain(std::move(line)));
    }
    return choice;
}

} // namespace tarnwell
