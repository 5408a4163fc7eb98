#include "song/SongFolder.h"

#include "bms/CalculationsUnit.h"
#include "core/Error.h"
#include "core/TextDetection.h"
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

// One chart of the song as the planning reads it.
struct FolderChart {
    SongChartCandidate facts;
    ChartHeaderFacts header;
    bool decodesWell = true; // its text decodes in the song's encoding, its title holds no U+FFFD
};

FolderChart readChart(const fs::path& path, std::string_view bytes)
{
    FolderChart chart;
    chart.header = ChartFormatForReading(path).headerFacts(path, bytes);
    const ChartHeaderFacts& header = chart.header;
    chart.facts.path = path;
    chart.facts.player = header.player;
    chart.facts.difficulty = header.difficulty;
    chart.facts.playLevel = header.playLevel;
    chart.facts.keyMode = header.keyMode;
    chart.facts.noteCount = header.noteCount;
    chart.facts.keyNotes = header.keyNotes;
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

std::vector<std::string> FindSongCharts(const SongFiles& files)
{
    std::vector<std::string> charts;
    for (const SongFiles::File& file : files.files())
        if (file.path.find('/') == std::string::npos && IsChartName(file.path))
            charts.push_back(file.path);
    std::sort(charts.begin(), charts.end());
    return charts;
}

namespace {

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

// The charts' names (FindSongCharts) and their bytes, read in one pass; a
// chart that the files do not deliver (it does not open) has none.
struct SongChartFiles {
    std::vector<std::string> names;
    std::vector<std::optional<std::vector<std::uint8_t>>> bytes;
};

SongChartFiles readSongCharts(const SongFiles& files)
{
    SongChartFiles charts;
    charts.names = FindSongCharts(files);
    charts.bytes.resize(charts.names.size());
    files.read(charts.names, [&](std::size_t index, std::vector<std::uint8_t>& bytes) {
        charts.bytes[index] = std::move(bytes);
    });
    return charts;
}

std::string_view textOf(const std::vector<std::uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void planCharts(SongPlan& plan, std::vector<FolderChart>& charts, const SongFiles& files, const LogLine& textLine);

} // namespace

std::string HashSongCharts(const SongFiles& files)
{
    const SongChartFiles charts = readSongCharts(files);
    ChartHasher hash;
    for (std::size_t i = 0; i < charts.names.size(); ++i)
        if (charts.bytes[i])
            hash.add(charts.names[i], *charts.bytes[i]);
    return hash.result();
}

SongPlan PlanSong(std::shared_ptr<const SongFiles> files, const std::string& chartEncoding)
{
    SongPlan plan;
    plan.folder = files->describe();
    plan.files = files;
    const SongChartFiles read = readSongCharts(*files);
    if (read.names.empty())
        throw Error(NoSongChartText("folder", plan.folder.string()));

    std::vector<FolderChart> charts;
    ChartHasher hash;
    for (std::size_t i = 0; i < read.names.size(); ++i) {
        if (!read.bytes[i])
            throw Error("Cannot open \"" + files->location(read.names[i]).string() + "\".");
        hash.add(read.names[i], *read.bytes[i]);
        charts.push_back(readChart(files->location(read.names[i]), textOf(*read.bytes[i])));
    }
    plan.chartHash = hash.result();
    // The song's text: every chart's header values at once.
    SongText text;
    for (const FolderChart& chart : charts)
        text.charts.push_back(ChartHeaderTextOf(chart.header));
    const SongTextEncodings encodings = DetectSongTextEncodings(text, chartEncoding);
    for (std::size_t i = 0; i < charts.size(); ++i) {
        DecodeHeaderFacts(charts[i].header, encodings.charts[i]);
        charts[i].decodesWell = encodings.decodesWell[i];
    }
    plan.textEncoding = encodings.text;
    planCharts(plan, charts, *files, LogLine::plain(ChartTextLogLine(encodings)));
    // Charts that are links leading out of the song are not read: say so first.
    std::vector<LogLine> refused;
    for (const std::string& link : files->linksLeadingOut())
        if (link.find('/') == std::string::npos && IsChartName(link))
            refused.push_back(LogLine::warning("The chart \"" + link + "\" leads out of the song folder: it is not read."));
    plan.logLines.insert(plan.logLines.begin(), refused.begin(), refused.end());
    return plan;
}

SongPlan PlanSongFolder(const fs::path& folder, const std::string& chartEncoding)
{
    return PlanSong(std::make_shared<const FolderSongFiles>(folder), chartEncoding);
}

namespace {

// The song's two pictures from one picture file. A file on disk is decoded
// from its file, whose name tells Qt its format; a file inside an archive
// from its bytes.
class PictureFiles {
public:
    explicit PictureFiles(const SongFiles& files) : files_(files) {}
    void readAhead(const std::vector<SongFileLookup>& pictures)
    {
        if (files_.folderOnDisk())
            return;
        std::vector<std::string> wanted;
        for (const auto& picture : pictures)
            wanted.push_back(picture.path);
        files_.read(wanted, [&](std::size_t index, std::vector<std::uint8_t>& data) {
            bytes_[wanted[index]] = std::move(data);
        });
    }
    std::optional<std::vector<std::uint8_t>> loadingPicture(const SongFileLookup& file, std::string& reason)
    {
        return files_.folderOnDisk() ? MakeLoadingPicture(file.file, reason) : MakeLoadingPicture(bytes_[file.path], reason);
    }
    std::optional<std::vector<std::uint8_t>> previewPicture(const SongFileLookup& file, std::string& reason)
    {
        return files_.folderOnDisk() ? MakePreviewPicture(file.file, reason) : MakePreviewPicture(bytes_[file.path], reason);
    }

private:
    const SongFiles& files_;
    std::map<std::string, std::vector<std::uint8_t>> bytes_;
};

void planCharts(SongPlan& plan, std::vector<FolderChart>& charts, const SongFiles& files, const LogLine& textLine)
{
    for (const FolderChart& chart : charts)
        plan.candidates.push_back(chart.facts);
    plan.choice = ChooseDifficulties(plan.candidates);
    plan.logLines = plan.choice.logLines;

    std::vector<std::string> titles, wellDecodedTitles;
    std::set<int> chosen;
    for (int d = EX; d <= HX; ++d) {
        const int index = plan.choice.chart[static_cast<std::size_t>(d)];
        const FolderChart& chart = charts[static_cast<std::size_t>(index)];
        plan.charts[static_cast<std::size_t>(d)] = chart.facts.path;
        plan.levels[static_cast<std::size_t>(d)] = chart.facts.playLevel;
        if (chosen.insert(index).second) {
            titles.push_back(chart.header.title);
            if (chart.decodesWell)
                wellDecodedTitles.push_back(chart.header.title);
        }
    }
    // A chart whose text decodes worse than its siblings' does not give the title.
    plan.title = SongTitle(wellDecodedTitles.empty() ? titles : wellDecodedTitles);
    // Charts of other songs may share the folder: the song still converts,
    // and the log names the titles (of the charts that decode well: a
    // garbled title is not another song).
    std::vector<std::string> folderTitles;
    for (const FolderChart& chart : charts)
        if (chart.decodesWell || wellDecodedTitles.empty())
            folderTitles.push_back(chart.header.title);
    if (const auto distinct = DistinctSongTitles(folderTitles); distinct.size() > 1) {
        std::string named;
        for (const std::string& title : distinct)
            named += (named.empty() ? "\"" : ", \"") + title + "\"";
        plan.logLines.push_back(LogLine::warning("The charts carry different titles (" + named + "): the song is titled \""
                                                 + plan.title + "\"."));
    }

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
    plan.logLines.push_back(LogLine::plain("  - Key map: \"" + std::string(KeyMapPresets[plan.keyMapPreset].name)
                                           + "\", which plays " + std::to_string((total - dropped(plan.keyMapPreset)) / 2)
                                           + " of the charts' " + std::to_string(total / 2) + " notes."));
    plan.logLines.push_back(textLine);
    // Artist, editor, genre and pictures: from the first chosen chart that
    // has them, the charts that decode well first.
    std::vector<int> inOrder(chosen.begin(), chosen.end());
    std::stable_partition(inOrder.begin(), inOrder.end(),
                          [&](int index) { return charts[static_cast<std::size_t>(index)].decodesWell; });
    for (const int index : inOrder) {
        const FolderChart& chart = charts[static_cast<std::size_t>(index)];
        if (plan.artist.empty())
            plan.artist = chart.header.artist;
        if (plan.editor.empty())
            plan.editor = chartMaker(chart.header.subArtist);
        if (plan.genre == 10 && !chart.header.genre.empty())
            plan.genre = GenreFromText(chart.header.genre);
    }

    // Pictures: the stage file is the loading picture; the banner, or else
    // the stage file, the preview.
    SongFileFinder finder(files);
    const auto pictureOf = [&](const ChartHeaderFacts::NamedFile& named, const char* what) -> std::optional<SongFileLookup> {
        if (named.text.empty())
            return std::nullopt;
        const SongFileLookup found = finder.find(named.text, false);
        if (found.outcome == SongFileLookup::Outcome::Found)
            return found;
        plan.logLines.push_back(LogLine::warning(std::string("#") + what + " at line " + std::to_string(named.line)
                                                     + " (\"" + named.text + "\") "
                                                     + (found.outcome == SongFileLookup::Outcome::Refused
                                                            ? "leads out of the song folder: it is not read."
                                                            : "names no file in the song folder."),
                                                 named.line, LineNumberPlace::NotShown));
        return std::nullopt;
    };
    std::optional<SongFileLookup> stage, banner;
    for (const int index : chosen) {
        const FolderChart& chart = charts[static_cast<std::size_t>(index)];
        if (!stage)
            stage = pictureOf(chart.header.stageFile, "STAGEFILE");
        if (!banner)
            banner = pictureOf(chart.header.banner, "BANNER");
    }
    const auto warnPicture = [&](const fs::path& source, const std::string& reason) {
        plan.logLines.push_back(LogLine::warning("The picture \"" + source.filename().string()
                                                 + "\" was left out: it does not decode (" + reason + ")."));
    };
    PictureFiles pictures(files);
    std::vector<SongFileLookup> pictureFiles;
    for (const auto& file : {stage, banner})
        if (file)
            pictureFiles.push_back(*file);
    pictures.readAhead(pictureFiles);
    std::string reason;
    if (stage) {
        if (const auto jpeg = pictures.loadingPicture(*stage, reason))
            plan.loadingPicture = pictureFrom(*jpeg, stage->file);
        else
            warnPicture(stage->file, reason);
    }
    for (const auto& picture : {banner, stage}) {
        if (!picture || plan.previewPicture.present())
            continue;
        if (const auto bmp = pictures.previewPicture(*picture, reason))
            plan.previewPicture = pictureFrom(*bmp, picture->file);
        else if (!stage || picture->file != stage->file)
            warnPicture(picture->file, reason);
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
    // A song on disk is converted from its folder's path; a song inside an
    // archive from its files.
    job.songFiles = plan.files && !plan.files->folderOnDisk() ? plan.files : nullptr;
    job.songLog = plan.logLines;
    job.faithful = true;
    job.sampleOptions.convertOtherFormats = true;
    job.sampleOptions.findByOtherExtensions = true;
}

} // namespace tarnwell
