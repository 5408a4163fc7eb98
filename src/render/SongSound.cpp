#include "render/SongSound.h"

#include "convert/SongPaths.h"
#include "core/Error.h"
#include "formats/M30Reader.h"
#include "formats/OjnChart.h"
#include "formats/OjnReader.h"
#include "render/SoundDecoding.h"
#include "song/SongFolder.h"
#include "translate/ReadBmsChart.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace tarnwell {

namespace fs = std::filesystem;

namespace {

// A start tempo that is not a positive number counts as this one.
constexpr double FallbackTempo = 120.0;

std::string fieldText(std::span<const std::uint8_t> field)
{
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

std::set<int> usedSamples(const SongSound& song)
{
    std::set<int> used;
    for (const DifficultySound& d : song.difficulties)
        if (d.present)
            for (const ChartNote& note : d.chart.notes)
                used.insert(note.sample);
    return used;
}

} // namespace

int DifficultyIndex(const std::string& name)
{
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (std::size_t d = 0; d < DifficultyNames.size(); ++d)
        if (upper == DifficultyNames[d])
            return static_cast<int>(d);
    return -1;
}

bool IsOjnPath(const fs::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".ojn";
}

SongSound LoadOjnSound(const fs::path& ojn, WantedDifficulties wanted)
{
    SongSound song;
    const OjnFile file = ReadOjn(ojn.string());
    const double bpm = file.header.bpm.get();
    const double startTempo = std::isfinite(bpm) && bpm > 0 ? bpm : FallbackTempo;
    for (std::size_t d = 0; d < 3; ++d) {
        if (!wanted[d])
            continue;
        DifficultySound& sound = song.difficulties[d];
        sound.present = true;
        sound.chart = ReadOjnChart(file.packages[d], startTempo, OjnMeasureLimit).chart;
        sound.chartName = ojn.filename().string() + " " + DifficultyNames[d];
    }

    std::string ojmName = fieldText(file.header.sampleFile);
    const fs::path ojm = ojn.parent_path() / (ojmName.empty() ? ojn.stem().string() + ".ojm" : ojmName);
    std::error_code error;
    if (!fs::is_regular_file(ojm, error)) {
        song.log.push_back(LogLine::warning("The sample file \"" + ojm.string() + "\" is missing: no sample plays."));
        return song;
    }
    // The records' data is read again from the file whenever a sample is decoded.
    const std::string ojmPath = ojm.string();
    const M30File m30 = ReadM30Records(ojmPath);
    const std::set<int> used = usedSamples(song);
    ChartSoundBank bank;
    for (const M30SampleRecord& record : m30.samples) {
        // A note's sample number plus 1, as the chart model carries it.
        const int sample = (record.kind == 0 ? 1000 : 0) + record.reference + 1;
        bank.names[sample] = record.name.empty() ? "sample " + std::to_string(sample) : record.name;
        if (!used.contains(sample))
            continue;
        std::vector<std::uint8_t> data = ReadM30Data(ojmPath, record);
        if (!Descramble(data, m30.encryption)) {
            song.log.push_back(LogLine::warning("The sample file \"" + ojm.filename().string()
                                                + "\" is scrambled in a way no reader knows: no sample plays."));
            break;
        }
        SoundBytesReader readAgain = [ojmPath, record, encryption = m30.encryption] {
            std::vector<std::uint8_t> bytes;
            try {
                bytes = ReadM30Data(ojmPath, record);
            } catch (const std::exception&) {
                return std::vector<std::uint8_t>{}; // gone since: it plays as silence
            }
            Descramble(bytes, encryption);
            return bytes;
        };
        if (auto sound = OpenSoundBytes(data, record.name + ".ogg", std::move(readAgain)))
            bank.sounds[sample] = std::move(sound);
        else
            song.log.push_back(LogLine::warning("The sample \"" + bank.names[sample] + "\" does not decode."));
    }
    for (DifficultySound& d : song.difficulties)
        if (d.present)
            d.bank = bank;
    return song;
}

namespace {

// A BMS sample code as charts write it: "0A".
std::string codeText(int code)
{
    constexpr const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return {digits[(code / 36) % 36], digits[code % 36]};
}

// Opens the files of a song's samples, each file once: their lengths are
// read now, their sounds decoded when the mix plays them.
class SongSampleDecoder {
public:
    explicit SongSampleDecoder(std::shared_ptr<const SongFiles> files) : files_(std::move(files)), finder_(*files_) {}

    // The bank of `chart`'s samples that its notes play.
    ChartSoundBank bank(const Chart& chart, std::vector<LogLine>& log)
    {
        std::set<int> used;
        for (const ChartNote& note : chart.notes)
            used.insert(note.sample);
        // The last #WAV line of a code counts.
        std::map<int, std::string> texts;
        for (const ChartSample& s : chart.samples)
            texts[s.code] = s.file.bytes;
        ChartSoundBank bank;
        std::vector<std::pair<int, std::string>> toRead; // sample -> path among the files
        for (const int code : used) {
            const auto text = texts.find(code);
            if (text == texts.end()) {
                bank.names[code] = "#WAV" + codeText(code) + " (no such line)";
                continue;
            }
            bank.names[code] = text->second;
            const SongFileLookup found = finder_.find(text->second, true);
            if (found.outcome != SongFileLookup::Outcome::Found)
                continue;
            toRead.emplace_back(code, found.path);
        }
        std::vector<std::string> wanted;
        for (const auto& [code, path] : toRead)
            if (!sounds_.contains(path) && std::find(wanted.begin(), wanted.end(), path) == wanted.end())
                wanted.push_back(path);
        if (const fs::path* folder = files_->folderOnDisk()) {
            for (const std::string& path : wanted)
                sounds_[path] = OpenSoundFile(*folder / fs::path(path));
        } else {
            files_->read(wanted, [&](std::size_t i, std::vector<std::uint8_t>& bytes) {
                SoundBytesReader readAgain = [files = files_, path = wanted[i]] {
                    try {
                        return files->readFile(path);
                    } catch (const std::exception&) {
                        return std::vector<std::uint8_t>{}; // unreadable since: it plays as silence
                    }
                };
                sounds_[wanted[i]] = OpenSoundBytes(bytes, wanted[i], std::move(readAgain));
            });
        }
        for (const auto& [code, path] : toRead) {
            const auto found = sounds_.find(path);
            if (found != sounds_.end() && found->second)
                bank.sounds[code] = found->second;
            else if (found != sounds_.end() && reported_.insert(path).second)
                log.push_back(LogLine::warning("The sample \"" + path + "\" does not decode."));
        }
        return bank;
    }

private:
    std::shared_ptr<const SongFiles> files_;
    SongFileFinder finder_;
    std::map<std::string, std::shared_ptr<const SoundSource>> sounds_;
    std::set<std::string> reported_;
};

Chart readChart(const SongFiles& files, const std::string& path)
{
    const std::vector<std::uint8_t> bytes = files.readFile(path);
    return ReadBmsChart(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), {}).chart;
}

} // namespace

SongSound LoadBmsChartSound(std::shared_ptr<const SongFiles> files, const std::string& chartPath,
                            WantedDifficulties wanted)
{
    SongSound song;
    SongSampleDecoder decoder(files);
    const Chart chart = readChart(*files, chartPath);
    const ChartSoundBank bank = decoder.bank(chart, song.log);
    for (std::size_t d = 0; d < 3; ++d) {
        if (!wanted[d])
            continue;
        DifficultySound& sound = song.difficulties[d];
        sound.present = true;
        sound.chart = chart;
        sound.bank = bank;
        sound.chartName = chartPath;
    }
    return song;
}

SongSound LoadSongFolderSound(std::shared_ptr<const SongFiles> files, WantedDifficulties wanted)
{
    return LoadSongPlanSound(PlanSong(std::move(files)), wanted);
}

SongSound LoadSongPlanSound(const SongPlan& plan, WantedDifficulties wanted)
{
    SongSound song;
    const std::shared_ptr<const SongFiles> files = plan.files;
    SongSampleDecoder decoder(files);
    std::map<std::string, std::pair<Chart, ChartSoundBank>> read;
    for (std::size_t d = 0; d < 3; ++d) {
        if (!wanted[d] || plan.choice.chart[d] < 0)
            continue;
        // The chart's path among the song's files.
        std::string path;
        for (const SongFiles::File& f : files->files())
            if (files->location(f.path) == plan.charts[d])
                path = f.path;
        if (path.empty())
            continue;
        if (!read.contains(path)) {
            Chart chart = readChart(*files, path);
            ChartSoundBank bank = decoder.bank(chart, song.log);
            read.emplace(path, std::make_pair(std::move(chart), std::move(bank)));
        }
        DifficultySound& sound = song.difficulties[d];
        sound.present = true;
        sound.chart = read[path].first;
        sound.bank = read[path].second;
        sound.chartName = path;
    }
    return song;
}

SongSound LoadSongSound(const fs::path& path, WantedDifficulties wanted)
{
    std::error_code error;
    if (fs::is_directory(path, error))
        return LoadSongFolderSound(std::make_shared<FolderSongFiles>(path), wanted);
    if (IsOjnPath(path))
        return LoadOjnSound(path, wanted);
    if (!fs::is_regular_file(path, error))
        throw Error("Cannot open \"" + path.string() + "\".");
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    return LoadBmsChartSound(std::make_shared<FolderSongFiles>(folder), path.filename().string(), wanted);
}

} // namespace tarnwell
