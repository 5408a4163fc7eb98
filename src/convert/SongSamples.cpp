#include "convert/SongSamples.h"

#include "bms/CalculationsUnit.h"
#include "convert/SongPaths.h"

#include "core/Sha256.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>

namespace tarnwell {

namespace {

// A file text as the same file whatever its letter case and separators.
std::string foldedFileText(std::string_view text)
{
    std::string folded = UpperAscii(text);
    std::replace(folded.begin(), folded.end(), '\\', '/');
    return folded;
}

std::string codeText(int code)
{
    return {CodeAlphabet[static_cast<std::size_t>(code / CodeRadix)], CodeAlphabet[static_cast<std::size_t>(code % CodeRadix)]};
}

// One file of the song's samples, with whether any lane plays it and how
// often the lanes and the background play it.
struct Distinct {
    SongSampleEntry entry;
    bool playable = false;
    std::int64_t laneUses = 0;
    std::int64_t backgroundUses = 0;
    std::int64_t heard() const { return laneUses + backgroundUses; }
};

// For each sample, the first one whose file has the same bytes (itself when
// none has). Only files whose size another file shares are read and hashed.
// A source that cannot be read keeps its files apart: the packing reads them
// again and tells why it fails.
std::vector<std::size_t> filesOfTheSameBytes(const SongFiles& files, const std::vector<Distinct>& samples)
{
    std::vector<std::size_t> sameAs(samples.size());
    std::iota(sameAs.begin(), sameAs.end(), std::size_t{0});
    std::map<std::string, std::uint64_t> sizeOf;
    for (const SongFiles::File& file : files.files())
        sizeOf.emplace(file.path, file.size);
    std::map<std::uint64_t, int> filesOfSize;
    std::vector<std::optional<std::uint64_t>> sizes(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto size = sizeOf.find(samples[i].entry.path);
        if (samples[i].entry.path.empty() || size == sizeOf.end())
            continue;
        sizes[i] = size->second;
        ++filesOfSize[size->second];
    }
    std::vector<std::string> wanted;
    std::vector<std::size_t> sampleOf;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (sizes[i] && filesOfSize[*sizes[i]] > 1) {
            wanted.push_back(samples[i].entry.path);
            sampleOf.push_back(i);
        }
    if (wanted.empty())
        return sameAs;
    std::vector<std::optional<Sha256Digest>> digests(wanted.size());
    try {
        files.read(wanted, [&](std::size_t index, std::vector<std::uint8_t>& bytes) { digests[index] = Sha256(bytes); });
    } catch (const std::exception&) {
        return sameAs;
    }
    std::map<std::pair<std::uint64_t, Sha256Digest>, std::size_t> firstOf;
    for (std::size_t k = 0; k < wanted.size(); ++k) {
        if (!digests[k])
            continue;
        const std::size_t i = sampleOf[k];
        sameAs[i] = firstOf.try_emplace({*sizes[i], *digests[k]}, i).first->second;
    }
    return sameAs;
}

} // namespace

SongSampleTable PlanSongSamples(const std::filesystem::path& songFolder, const std::vector<ChartSampleUses>& charts,
                                bool findByOtherExtensions)
{
    SongFileFinder finder(songFolder);
    return PlanSongSamples(finder, charts, findByOtherExtensions);
}

SongSampleTable PlanSongSamples(SongFileFinder& finder, const std::vector<ChartSampleUses>& charts,
                                bool findByOtherExtensions)
{
    SongSampleTable table;

    // Each distinct file once, keyed by the file found (or by its text when
    // none is), in order of first use.
    std::vector<Distinct> distinct;
    std::map<std::string, std::size_t> byKey;
    std::vector<std::array<int, ChartCodeCount>> codeToDistinct(charts.size());

    for (std::size_t c = 0; c < charts.size(); ++c) {
        auto& map = codeToDistinct[c];
        map.fill(-1);
        for (const auto& use : charts[c].uses) {
            if (use.code <= 0 || use.code >= ChartCodeCount)
                continue;
            int& slot = map[static_cast<std::size_t>(use.code)];
            if (slot < 0) {
                const auto& wav = charts[c].wav[static_cast<std::size_t>(use.code)];
                if (wav.fileText.empty())
                    continue; // an object without #WAV plays nothing
                const SongFileLookup found = finder.find(wav.fileText, findByOtherExtensions);
                std::string key;
                if (found.outcome == SongFileLookup::Outcome::Found) {
                    key = found.file.string();
                } else {
                    key = "?" + foldedFileText(wav.fileText);
                    table.logLines.push_back(LogLine::warning(
                        "#WAV" + codeText(use.code) + " at line " + std::to_string(wav.line) + " (\"" + wav.fileText
                            + "\") "
                            + (found.outcome == SongFileLookup::Outcome::Refused
                                   ? "leads out of the song folder: it is not read."
                                   : "names no file in the song folder."),
                        wav.line, LineNumberPlace::NotShown));
                }
                const auto [at, added] = byKey.try_emplace(key, distinct.size());
                if (added) {
                    Distinct sample;
                    if (found.outcome == SongFileLookup::Outcome::Found) {
                        sample.entry.file = found.file;
                        sample.entry.path = found.path;
                    }
                    sample.entry.fileText = wav.fileText;
                    distinct.push_back(std::move(sample));
                }
                slot = static_cast<int>(at->second);
            }
            Distinct& sample = distinct[static_cast<std::size_t>(slot)];
            if (use.playable) {
                sample.playable = true;
                ++sample.laneUses;
            } else {
                ++sample.backgroundUses;
            }
        }
    }

    // Files of the same bytes become the first of them.
    const std::vector<std::size_t> sameAs = filesOfTheSameBytes(finder.files(), distinct);
    std::vector<std::size_t> merged(distinct.size());
    {
        std::vector<Distinct> kept;
        for (std::size_t i = 0; i < distinct.size(); ++i) {
            if (sameAs[i] != i) {
                Distinct& first = kept[merged[sameAs[i]]];
                first.playable = first.playable || distinct[i].playable;
                first.laneUses += distinct[i].laneUses;
                first.backgroundUses += distinct[i].backgroundUses;
                merged[i] = merged[sameAs[i]];
                continue;
            }
            merged[i] = kept.size();
            kept.push_back(std::move(distinct[i]));
        }
        distinct = std::move(kept);
    }
    for (const Distinct& sample : distinct)
        ++(sample.playable ? table.laneSamples : table.backgroundSamples);

    // What the two banks cannot hold: the samples heard only in the
    // background, then those of the lanes, each the least heard first (of
    // two heard as often, the later).
    std::vector<bool> leftOut(distinct.size());
    if (static_cast<int>(distinct.size()) > SongSampleRoom) {
        std::vector<std::size_t> order(distinct.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const Distinct& x = distinct[a];
            const Distinct& y = distinct[b];
            if (x.playable != y.playable)
                return !x.playable;
            if (x.heard() != y.heard())
                return x.heard() < y.heard();
            return a > b;
        });
        for (std::size_t k = 0; k < distinct.size() - SongSampleRoom; ++k)
            leftOut[order[k]] = true;
    }

    // Number the banks: the lanes' samples fill the first bank, then the
    // second; the background's fill the second, then (past 1,000 of them)
    // what the lanes left of the first.
    std::vector<SongSampleRef> refs(distinct.size());
    std::vector<std::string> leftOutTexts;
    std::vector<SongSampleEntry> first, second;
    for (const bool lanes : {true, false})
        for (std::size_t i = 0; i < distinct.size(); ++i) {
            if (distinct[i].playable != lanes)
                continue;
            if (leftOut[i]) {
                leftOutTexts.push_back(distinct[i].entry.fileText);
                table.silentNotes += distinct[i].laneUses;
                table.silentBackgroundSounds += distinct[i].backgroundUses;
                continue;
            }
            const bool secondBank = lanes ? static_cast<int>(first.size()) >= SongBankSize
                                          : static_cast<int>(second.size()) < SongBankSize;
            auto& bank = secondBank ? second : first;
            SongSampleEntry entry = std::move(distinct[i].entry);
            entry.secondBank = secondBank;
            entry.reference = static_cast<int>(bank.size());
            refs[i] = SongSampleRef{static_cast<std::uint16_t>(entry.reference + 1), entry.secondBank};
            bank.push_back(std::move(entry));
        }
    table.firstBankCount = static_cast<int>(first.size());
    table.secondBankCount = static_cast<int>(second.size());
    table.leftOut = static_cast<int>(leftOutTexts.size());
    table.entries = std::move(first);
    table.entries.insert(table.entries.end(), std::make_move_iterator(second.begin()),
                         std::make_move_iterator(second.end()));
    if (!leftOutTexts.empty()) {
        std::string line = std::to_string(leftOutTexts.size()) + " samples were left out (the two banks hold "
            + std::to_string(SongSampleRoom) + " at most), so " + std::to_string(table.silentNotes) + " notes and "
            + std::to_string(table.silentBackgroundSounds) + " background sounds play nothing:";
        for (const auto& text : leftOutTexts)
            line += " \"" + text + "\"";
        line += ".";
        table.logLines.push_back(LogLine::warning(std::move(line)));
    }

    table.codeMaps.resize(charts.size());
    for (std::size_t c = 0; c < charts.size(); ++c)
        for (int code = 0; code < ChartCodeCount; ++code) {
            const int slot = codeToDistinct[c][static_cast<std::size_t>(code)];
            if (slot >= 0)
                table.codeMaps[c][static_cast<std::size_t>(code)] = refs[merged[static_cast<std::size_t>(slot)]];
        }
    return table;
}

} // namespace tarnwell
