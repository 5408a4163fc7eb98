#include "convert/SongSamples.h"

#include "bms/CalculationsUnit.h"
#include "convert/SongPaths.h"

#include <algorithm>
#include <map>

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

    // Each distinct sample once, keyed by the file found (or by its text
    // when none is), with whether any lane plays it, in order of first use.
    struct Distinct {
        SongSampleEntry entry;
        bool playable = false;
    };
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
            if (use.playable)
                distinct[static_cast<std::size_t>(slot)].playable = true;
        }
    }

    // Number the banks and note what finds no room.
    std::vector<SongSampleRef> refs(distinct.size());
    std::vector<std::string> leftOut;
    std::vector<SongSampleEntry> first, second;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        auto& bank = distinct[i].playable ? first : second;
        if (static_cast<int>(bank.size()) >= SongBankSize) {
            leftOut.push_back(distinct[i].entry.fileText);
            continue;
        }
        SongSampleEntry entry = distinct[i].entry;
        entry.secondBank = !distinct[i].playable;
        entry.reference = static_cast<int>(bank.size());
        refs[i] = SongSampleRef{static_cast<std::uint16_t>(entry.reference + 1), entry.secondBank};
        bank.push_back(std::move(entry));
    }
    table.firstBankCount = static_cast<int>(first.size());
    table.secondBankCount = static_cast<int>(second.size());
    table.entries = std::move(first);
    table.entries.insert(table.entries.end(), std::make_move_iterator(second.begin()),
                         std::make_move_iterator(second.end()));
    if (!leftOut.empty()) {
        std::string line = std::to_string(leftOut.size()) + " samples were left out: a bank holds 1000 samples at most:";
        for (const auto& text : leftOut)
            line += " \"" + text + "\"";
        line += ".";
        table.logLines.push_back(LogLine::warning(std::move(line)));
    }

    table.codeMaps.resize(charts.size());
    for (std::size_t c = 0; c < charts.size(); ++c)
        for (int code = 0; code < ChartCodeCount; ++code) {
            const int slot = codeToDistinct[c][static_cast<std::size_t>(code)];
            if (slot >= 0)
                table.codeMaps[c][static_cast<std::size_t>(code)] = refs[static_cast<std::size_t>(slot)];
        }
    return table;
}

} // namespace tarnwell
