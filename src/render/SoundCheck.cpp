#include "render/SoundCheck.h"

#include <algorithm>
#include <cmath>

namespace tarnwell {

std::vector<std::vector<float>> LoudnessEnvelopes(const std::vector<std::shared_ptr<const SongSoundPlan>>& plans,
                                                  const std::vector<std::int64_t>& frames)
{
    constexpr long FrameLength = MixRate * LoudnessFrameMs / 1000;
    std::vector<SongMixer> mixers;
    std::vector<std::vector<float>> envelopes(plans.size());
    mixers.reserve(plans.size());
    std::int64_t longest = 0;
    for (std::size_t p = 0; p < plans.size(); ++p) {
        mixers.emplace_back(plans[p]).decodeAhead(DecodeAheadFrames);
        envelopes[p].reserve(static_cast<std::size_t>(frames[p] / FrameLength + 1));
        longest = std::max(longest, frames[p]);
    }
    std::vector<std::int16_t> block(FrameLength * MixChannels);
    for (std::int64_t done = 0; done < longest; done += FrameLength)
        for (std::size_t p = 0; p < plans.size(); ++p) {
            if (done >= frames[p])
                continue;
            mixers[p].render(block.data(), FrameLength);
            double sum = 0.0;
            for (long i = 0; i < FrameLength; ++i) {
                const double mid = (block[static_cast<std::size_t>(2 * i)] + block[static_cast<std::size_t>(2 * i + 1)]) / 65536.0;
                sum += mid * mid;
            }
            envelopes[p].push_back(static_cast<float>(std::sqrt(sum / FrameLength)));
        }
    return envelopes;
}

double EnvelopeCorrelation(const std::vector<float>& a, const std::vector<float>& b)
{
    const std::size_t n = std::max(a.size(), b.size());
    if (n == 0)
        return 1.0;
    const auto at = [](const std::vector<float>& v, std::size_t i) { return i < v.size() ? double(v[i]) : 0.0; };
    double meanA = 0, meanB = 0;
    for (std::size_t i = 0; i < n; ++i)
        meanA += at(a, i), meanB += at(b, i);
    meanA /= double(n), meanB /= double(n);
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = at(a, i) - meanA, y = at(b, i) - meanB;
        ab += x * y, aa += x * x, bb += y * y;
    }
    if (aa == 0 && bb == 0)
        return 1.0;
    if (aa == 0 || bb == 0)
        return 0.0;
    return std::clamp(ab / std::sqrt(aa * bb), 0.0, 1.0);
}

std::pair<double, int> MatchOnsets(const std::vector<double>& a, const std::vector<double>& b)
{
    double largest = 0.0;
    int matched = 0;
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        const double d = b[j] - a[i];
        if (std::fabs(d) <= OnsetMatchSeconds) {
            largest = std::max(largest, std::fabs(d));
            ++matched, ++i, ++j;
        } else if (d > 0) {
            ++i;
        } else {
            ++j;
        }
    }
    return {largest * 1000.0, matched};
}

namespace {

SoundCheck compareEnvelopes(const ChartSoundPlan& first, const ChartSoundPlan& second, const std::vector<float>& a,
                            const std::vector<float>& b)
{
    SoundCheck check;
    check.score = EnvelopeCorrelation(a, b);
    std::tie(check.largestOffsetMs, check.matchedOnsets) = MatchOnsets(first.onsets, second.onsets);
    check.onsets[0] = static_cast<int>(first.onsets.size());
    check.onsets[1] = static_cast<int>(second.onsets.size());
    check.absent[0] = first.absent;
    check.absent[1] = second.absent;
    return check;
}

} // namespace

std::optional<double> SongSoundCheck::lowest() const
{
    std::optional<double> low;
    for (const auto& d : difficulties)
        if (d)
            low = low ? std::min(*low, d->score) : d->score;
    return low;
}

SongSoundCheck CheckSongSound(const SongSound& ojn, const SongSound& source)
{
    SongSoundCheck result;
    result.log = ojn.log;
    result.log.insert(result.log.end(), source.log.begin(), source.log.end());
    // One side's difficulties are rendered side by side, sharing the sounds
    // they play at once; then the other side's.
    std::vector<std::size_t> checked;
    std::vector<ChartSoundPlan> plans[2];
    std::vector<std::int64_t> frames;
    for (std::size_t d = 0; d < 3; ++d) {
        const DifficultySound &a = ojn.difficulties[d], &b = source.difficulties[d];
        if (!a.present && !b.present)
            continue;
        if ((!a.present || a.chart.notes.empty()) && (!b.present || b.chart.notes.empty()))
            continue;
        checked.push_back(d);
        plans[0].push_back(a.present ? PlanChartSound(a.chart, a.bank) : PlanChartSound({}, {}));
        plans[1].push_back(b.present ? PlanChartSound(b.chart, b.bank) : PlanChartSound({}, {}));
        frames.push_back(std::max(plans[0].back().plan->endFrame(), plans[1].back().plan->endFrame()));
    }
    std::vector<std::vector<float>> envelopes[2];
    for (int side = 0; side < 2; ++side) {
        std::vector<std::shared_ptr<const SongSoundPlan>> sidePlans;
        for (const ChartSoundPlan& p : plans[side])
            sidePlans.push_back(p.plan);
        envelopes[side] = LoudnessEnvelopes(sidePlans, frames);
    }
    for (std::size_t i = 0; i < checked.size(); ++i)
        result.difficulties[checked[i]] = compareEnvelopes(plans[0][i], plans[1][i], envelopes[0][i], envelopes[1][i]);
    return result;
}

} // namespace tarnwell
