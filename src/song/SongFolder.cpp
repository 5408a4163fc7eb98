#include "song/SongFolder.h"

#include "bms/BmsDocument.h"
#include "bms/CalculationsUnit.h"
#include "core/Error.h"
#include "core/WholeFile.h"
#include "formats/KeyMap.h"
#include "formats/OjnNotes.h"
#include "convert/SongPaths.h"
#include "song/SongPictures.h"
#include "song/SongText.h"

#include <QCryptographicHash>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <system_error>

namespace tarnwell {

namespace fs = std::filesystem;

namespace {

std::string upperExtension(const fs::path& path)
{
    return UpperAscii(path.extension().string());
}

// One chart of the folder as the planning reads it.
struct FolderChart {
    SongChartCandidate facts;
    std::string encoding;
    std::string title, artist, subArtist, genre, stageFile, banner;
    std::int64_t stageLine = 0, bannerLine = 0;
};

std::string headerText(const BmsDocument& document, std::string_view name, const std::string& encoding)
{
    const auto value = document.header(name);
    return value ? ChartTextToUtf8(*value, encoding) : std::string();
}

std::int64_t headerLine(const BmsDocument& document, std::string_view name)
{
    std::int64_t number = 0;
    for (const BmsLine& line : document.lines())
        if (line.kind == BmsLineKind::Header && WithUpperAscii(line.name, [&](std::string_view n) { return n == name; }))
            number = line.number;
    return number;
}

// Key mode and playable note count from the channel lines: player 1's keys
// 11-19 (long notes 51-59), player 2's 21-29 (61-69); 18 and 19 make 7 keys.
void countNotes(const BmsDocument& document, SongChartCandidate& facts)
{
    bool sevenKeys = false, secondPlayer = false;
    int objects = 0, longObjects = 0;
    const auto& lnobj = document.definitions().longNoteObjects;
    for (const BmsLine& line : document.lines()) {
        if (line.kind != BmsLineKind::Channel)
            continue;
        const int channel = line.channelNumber();
        const bool key = (channel >= 11 && channel <= 19) || (channel >= 21 && channel <= 29);
        const bool longNote = (channel >= 51 && channel <= 59) || (channel >= 61 && channel <= 69);
        if (!key && !longNote)
            continue;
        int count = 0;
        for (std::size_t i = 0; i + 1 < line.value.size(); i += 2) {
            const std::uint16_t value = Base36ToInt(line.value.substr(i, 2));
            if (value == 0)
                continue;
            if (key && std::find(lnobj.begin(), lnobj.end(), value) != lnobj.end())
                continue; // the end of a long note
            ++count;
        }
        if (count == 0)
            continue;
        const int lane = channel % 10;
        if (lane == 8 || lane == 9)
            sevenKeys = true;
        if (channel / 10 == 2 || channel / 10 == 6)
            secondPlayer = true;
        (key ? objects : longObjects) += count;
        if (const auto entry = KeyMapEntryOfChannel(channel))
            facts.keyNotes[static_cast<std::size_t>(entry->index())] += key ? count * 2 : count;
    }
    facts.noteCount = objects + longObjects / 2;
    // Charts of 7 keys that leave 18 and 19 empty still say so by their
    // extension (.bme, .bml); .bms was made for 5 keys.
    if (upperExtension(facts.path) != ".BMS")
        sevenKeys = true;
    facts.keyMode = (sevenKeys ? 7 : 5) * (secondPlayer ? 2 : 1);
    if (secondPlayer && facts.player == 1)
        facts.player = 3;
}

FolderChart readChart(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const BmsDocument document = BmsDocument::FromBytes(text);

    FolderChart chart;
    chart.encoding = DetectChartEncoding(text);
    chart.facts.path = path;
    const auto headerNumber = [&](std::string_view name) -> std::optional<int> {
        const auto value = document.header(name);
        return value ? std::optional<int>(LeadingInteger(*value)) : std::nullopt;
    };
    chart.facts.player = std::max(1, headerNumber("PLAYER").value_or(1));
    chart.facts.difficulty = headerNumber("DIFFICULTY").value_or(0);
    chart.facts.playLevel = headerNumber("PLAYLEVEL").value_or(0);
    countNotes(document, chart.facts);
    chart.title = headerText(document, "TITLE", chart.encoding);
    chart.artist = headerText(document, "ARTIST", chart.encoding);
    chart.subArtist = headerText(document, "SUBARTIST", chart.encoding);
    chart.genre = headerText(document, "GENRE", chart.encoding);
    // Paths stay the chart's bytes: file names are looked up as written.
    if (const auto stage = document.header("STAGEFILE")) {
        chart.stageFile = std::string(*stage);
        chart.stageLine = headerLine(document, "STAGEFILE");
    }
    if (const auto banner = document.header("BANNER")) {
        chart.banner = std::string(*banner);
        chart.bannerLine = headerLine(document, "BANNER");
    }
    return chart;
}

// The chart maker, when #SUBARTIST names one ("obj: Name", "obj.Name",
// "chart by Name", "譜面: Name"); empty otherwise.
std::string chartMaker(std::string subArtist)
{
    static const std::string prefixes[] = {"obj", "OBJ", "Obj", "chart by", "Chart by", "CHART BY", "chart",
                                           "Chart", "\xE8\xAD\x9C\xE9\x9D\xA2" /* 譜面 */};
    for (const auto& prefix : prefixes) {
        if (subArtist.rfind(prefix, 0) != 0)
            continue;
        std::string rest = subArtist.substr(prefix.size());
        std::size_t at = 0;
        while (at < rest.size() && (rest[at] == ' ' || rest[at] == '.' || rest[at] == ':' || rest[at] == '-'))
            ++at;
        if (rest.compare(at, 3, "\xEF\xBC\x9A") == 0) // full-width colon
            at += 3;
        if (at == 0)
            continue; // "objection" is no chart maker
        while (at < rest.size() && rest[at] == ' ')
            ++at;
        rest = rest.substr(at);
        if (!rest.empty())
            return rest;
    }
    return {};
}

PictureData pictureFrom(const std::vector<std::uint8_t>& bytes, const fs::path& source)
{
    PictureData picture;
    picture.path = source.string();
    picture.bytes = bytes;
    picture.size = static_cast<std::int32_t>(bytes.size());
    return picture;
}

} // namespace

bool IsSongChartName(const fs::path& path)
{
    const std::string extension = upperExtension(path);
    return extension == ".BMS" || extension == ".BME" || extension == ".BML";
}

std::vector<fs::path> FindSongCharts(const fs::path& folder, std::vector<fs::path>* refused)
{
    std::vector<fs::path> charts;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (IsSongChartName(entry.path()) && entry.is_regular_file(error)) {
            if (!entry.is_symlink(error) || LiesInsideFolder(folder, entry.path()))
                charts.push_back(entry.path());
            else if (refused)
                refused->push_back(entry.path());
        }
    std::sort(charts.begin(), charts.end());
    if (refused)
        std::sort(refused->begin(), refused->end());
    return charts;
}

std::vector<std::string> FindSongCharts(const SongFiles& files)
{
    std::vector<std::string> charts;
    for (const SongFiles::File& file : files.files())
        if (file.path.find('/') == std::string::npos && IsSongChartName(file.path))
            charts.push_back(file.path);
    std::sort(charts.begin(), charts.end());
    return charts;
}

namespace {

// How the planning reaches a song's files: a folder on disk, or a song
// folder inside an archive.
struct SongSource {
    virtual ~SongSource() = default;
    virtual SongFileFinder& finder() = 0;
    // Reads the pictures' files ahead, where reading one by one costs more.
    virtual void readAhead(const std::vector<fs::path>&) {}
    virtual std::optional<std::vector<std::uint8_t>> loadingPicture(const fs::path& file, std::string& reason) = 0;
    virtual std::optional<std::vector<std::uint8_t>> previewPicture(const fs::path& file, std::string& reason) = 0;
};

struct FolderSource final : SongSource {
    explicit FolderSource(const fs::path& folder) : finder_(folder) {}
    SongFileFinder& finder() override { return finder_; }
    std::optional<std::vector<std::uint8_t>> loadingPicture(const fs::path& file, std::string& reason) override
    {
        return MakeLoadingPicture(file, reason);
    }
    std::optional<std::vector<std::uint8_t>> previewPicture(const fs::path& file, std::string& reason) override
    {
        return MakePreviewPicture(file, reason);
    }
    SongFileFinder finder_;
};

struct FilesSource final : SongSource {
    explicit FilesSource(const SongFiles& files) : files_(files), finder_(files) {}
    SongFileFinder& finder() override { return finder_; }
    void readAhead(const std::vector<fs::path>& files) override
    {
        std::vector<std::string> wanted;
        for (const auto& file : files)
            wanted.push_back(file.generic_string());
        files_.read(wanted, [&](std::size_t index, std::vector<std::uint8_t>& data) {
            bytes_[files[index]] = std::move(data);
        });
    }
    const std::vector<std::uint8_t>& bytesOf(const fs::path& file) { return bytes_[file]; }
    std::optional<std::vector<std::uint8_t>> loadingPicture(const fs::path& file, std::string& reason) override
    {
        return MakeLoadingPicture(bytesOf(file), reason);
    }
    std::optional<std::vector<std::uint8_t>> previewPicture(const fs::path& file, std::string& reason) override
    {
        return MakePreviewPicture(bytesOf(file), reason);
    }
    const SongFiles& files_;
    SongFileFinder finder_;
    std::map<fs::path, std::vector<std::uint8_t>> bytes_;
};

void planCharts(SongPlan& plan, std::vector<FolderChart>& charts, SongSource& source);

Error noChartError(const fs::path& folder)
{
    return Error(NoSongChartText("folder", folder.string()));
}

// The hash of a song's charts: their names and bytes, in name order.
class ChartHasher {
public:
    void add(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        hash_.addData(QByteArrayView(name.data(), static_cast<qsizetype>(name.size() + 1)));
        hash_.addData(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
    std::string result() const { return hash_.result().toHex().toStdString(); }

private:
    QCryptographicHash hash_{QCryptographicHash::Sha256};
};

} // namespace

std::string NoSongChartText(const std::string& kind, const std::string& name)
{
    return "The " + kind + " \"" + name + "\" holds no BMS chart (.bms, .bme or .bml).";
}

std::string HashSongCharts(const fs::path& folder)
{
    ChartHasher hash;
    for (const fs::path& chart : FindSongCharts(folder))
        hash.add(chart.filename().string(), ReadWholeFile(chart.string()));
    return hash.result();
}

std::string HashSongCharts(const SongFiles& files)
{
    const std::vector<std::string> names = FindSongCharts(files);
    std::vector<std::vector<std::uint8_t>> charts(names.size());
    files.read(names, [&](std::size_t index, std::vector<std::uint8_t>& bytes) { charts[index] = std::move(bytes); });
    ChartHasher hash;
    for (std::size_t i = 0; i < names.size(); ++i)
        hash.add(names[i], charts[i]);
    return hash.result();
}

SongPlan PlanSongFolder(const fs::path& folder)
{
    SongPlan plan;
    plan.folder = folder;
    std::vector<fs::path> refused;
    const std::vector<fs::path> paths = FindSongCharts(folder, &refused);
    if (paths.empty())
        throw noChartError(folder);

    std::vector<FolderChart> charts;
    ChartHasher hash;
    for (const auto& path : paths) {
        const std::vector<std::uint8_t> bytes = ReadWholeFile(path.string());
        hash.add(path.filename().string(), bytes);
        charts.push_back(readChart(path, bytes));
    }
    plan.chartHash = hash.result();
    FolderSource source(folder);
    planCharts(plan, charts, source);
    for (auto chart = refused.rbegin(); chart != refused.rend(); ++chart)
        plan.logLines.insert(plan.logLines.begin(), "  Warning: The chart \"" + chart->filename().string()
                                                        + "\" leads out of the song folder: it is not read.");
    return plan;
}

SongPlan PlanSong(std::shared_ptr<const SongFiles> files)
{
    SongPlan plan;
    plan.folder = files->describe();
    plan.files = files;
    const std::vector<std::string> paths = FindSongCharts(*files);
    if (paths.empty())
        throw noChartError(plan.folder);

    std::vector<std::optional<FolderChart>> read(paths.size());
    std::vector<std::vector<std::uint8_t>> bytesRead(paths.size());
    files->read(paths, [&](std::size_t index, std::vector<std::uint8_t>& bytes) {
        read[index] = readChart(paths[index], bytes);
        bytesRead[index] = std::move(bytes);
    });
    std::vector<FolderChart> charts;
    ChartHasher hash;
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (read[i]) {
            hash.add(paths[i], bytesRead[i]);
            charts.push_back(std::move(*read[i]));
        }
    plan.chartHash = hash.result();
    FilesSource source(*files);
    planCharts(plan, charts, source);
    return plan;
}

namespace {

void planCharts(SongPlan& plan, std::vector<FolderChart>& charts, SongSource& source)
{
    for (const FolderChart& chart : charts)
        plan.candidates.push_back(chart.facts);
    plan.choice = ChooseDifficulties(plan.candidates);
    plan.logLines = plan.choice.logLines;

    std::vector<std::string> titles;
    std::set<int> chosen;
    for (int d = EX; d <= HX; ++d) {
        const int index = plan.choice.chart[static_cast<std::size_t>(d)];
        const FolderChart& chart = charts[static_cast<std::size_t>(index)];
        plan.charts[static_cast<std::size_t>(d)] = chart.facts.path;
        plan.levels[static_cast<std::size_t>(d)] = chart.facts.playLevel;
        if (chosen.insert(index).second)
            titles.push_back(chart.title);
    }
    plan.title = SongTitle(titles);

    // The key map: the preset that drops the fewest notes of the charts.
    std::array<int, 18> notes{};
    for (const int index : chosen)
        for (std::size_t e = 0; e < notes.size(); ++e)
            notes[e] += charts[static_cast<std::size_t>(index)].facts.keyNotes[e];
    const auto dropped = [&](std::size_t preset) {
        int count = 0;
        for (std::size_t e = 0; e < notes.size(); ++e)
            if (KeyMapPresets[preset].table[e] < 0)
                count += notes[e];
        return count;
    };
    for (std::size_t preset = 0; preset < KeyMapPresets.size(); ++preset)
        if (dropped(preset) < dropped(plan.keyMapPreset))
            plan.keyMapPreset = preset;
    int total = 0;
    for (const int n : notes)
        total += n;
    // Counted in halves: a long note's start and end are one note.
    plan.logLines.push_back("  - Key map: \"" + std::string(KeyMapPresets[plan.keyMapPreset].name) + "\", which plays "
                            + std::to_string((total - dropped(plan.keyMapPreset)) / 2) + " of the charts' "
                            + std::to_string(total / 2) + " notes.");
    // Artist, editor, genre and pictures: from the first chosen chart that has them.
    for (const int index : chosen) {
        const FolderChart& chart = charts[static_cast<std::size_t>(index)];
        if (plan.artist.empty())
            plan.artist = chart.artist;
        if (plan.editor.empty())
            plan.editor = chartMaker(chart.subArtist);
        if (plan.genre == 10 && !chart.genre.empty())
            plan.genre = GenreFromText(chart.genre);
    }

    // Pictures: the stage file is the loading picture; the banner, or else
    // the stage file, the preview.
    SongFileFinder& finder = source.finder();
    const auto pictureOf = [&](const std::string& text, std::int64_t line, const char* what) -> std::optional<fs::path> {
        if (text.empty())
            return std::nullopt;
        const SongFileLookup found = finder.find(text, false);
        if (found.outcome == SongFileLookup::Outcome::Found)
            return found.file;
        plan.logLines.push_back(std::string("  Warning: #") + what + " at line " + std::to_string(line) + " (\"" + text
                                + "\") "
                                + (found.outcome == SongFileLookup::Outcome::Refused
                                       ? "leads out of the song folder: it is not read."
                                       : "names no file in the song folder."));
        return std::nullopt;
    };
    std::optional<fs::path> stage, banner;
    for (const int index : chosen) {
        const FolderChart& chart = charts[static_cast<std::size_t>(index)];
        if (!stage)
            stage = pictureOf(chart.stageFile, chart.stageLine, "STAGEFILE");
        if (!banner)
            banner = pictureOf(chart.banner, chart.bannerLine, "BANNER");
    }
    const auto warnPicture = [&](const fs::path& source, const std::string& reason) {
        plan.logLines.push_back("  Warning: The picture \"" + source.filename().string()
                                + "\" was left out: it does not decode (" + reason + ").");
    };
    std::vector<fs::path> pictureFiles;
    for (const auto& file : {stage, banner})
        if (file)
            pictureFiles.push_back(*file);
    source.readAhead(pictureFiles);
    std::string reason;
    if (stage) {
        if (const auto jpeg = source.loadingPicture(*stage, reason))
            plan.loadingPicture = pictureFrom(*jpeg, *stage);
        else
            warnPicture(*stage, reason);
    }
    for (const auto& picture : {banner, stage}) {
        if (!picture || plan.previewPicture.present())
            continue;
        if (const auto bmp = source.previewPicture(*picture, reason))
            plan.previewPicture = pictureFrom(*bmp, *picture);
        else if (picture != stage)
            warnPicture(*picture, reason);
    }
}

} // namespace

void ApplySongPlan(const SongPlan& plan, ConversionJob& job)
{
    job.title = plan.title;
    job.artist = plan.artist;
    job.editor = plan.editor;
    job.genre = plan.genre;
    for (int d = EX; d <= HX; ++d) {
        job.levels[static_cast<std::size_t>(d)] = std::to_string(plan.levels[static_cast<std::size_t>(d)]);
        job.chartPaths[static_cast<std::size_t>(d)] = plan.charts[static_cast<std::size_t>(d)].string();
    }
    job.keyMap.applyPreset(static_cast<int>(plan.keyMapPreset));
    job.loadingPicture = plan.loadingPicture;
    job.previewPicture = plan.previewPicture;
    job.songFolder = plan.folder.string();
    job.songFiles = plan.files;
    job.songLog = plan.logLines;
    job.faithful = true;
    job.sampleOptions.convertOtherFormats = true;
    job.sampleOptions.findByOtherExtensions = true;
}

} // namespace tarnwell
