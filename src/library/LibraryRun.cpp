#include "library/LibraryRun.h"

#include "convert/ConversionRun.h"
#include "core/Error.h"
#include "core/OutputFolderLock.h"
#include "core/TextEncoding.h"
#include "core/WorkPool.h"
#include "formats/OjnWriter.h"
#include "library/ArchiveFiles.h"
#include "library/LibraryManifest.h"
#include "library/LibraryProgress.h"
#include "song/SongFolder.h"

#include <algorithm>
#include <charconv>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>


namespace tarnwell {

namespace fs = std::filesystem;

namespace {

// One song of the library as the run found it.
struct FoundSong {
    std::string key;   // the manifest's name of its source
    std::string shown; // the report's
    fs::path folder;   // a song folder on disk,
    std::shared_ptr<const ArchiveIndex> archive; // or one inside this archive
    std::string inner; // its folder there
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::string failure; // refused before it is converted
};

std::string pathText(const fs::path& path)
{
    return path.generic_string();
}

// A path as the manifest keeps it: UTF-8 as it is; a path whose bytes are
// not UTF-8 (a folder unpacked with Shift_JIS names, say) with each byte
// that is not printable ASCII as "%XX" after a "%" mark, so that the JSON
// text keeps it whole and the path can be made again from it.
std::string keyText(const fs::path& path)
{
    const std::string bytes = pathText(path);
    if (IsValidUtf8(bytes) && !bytes.starts_with('%'))
        return bytes;
    static const char digits[] = "0123456789ABCDEF";
    std::string key = "%";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F && byte != '%')
            key += c;
        else
            key += {'%', digits[byte >> 4], digits[byte & 15]};
    }
    return key;
}

fs::path keyPath(const std::string& key)
{
    if (!key.starts_with('%'))
        return fs::path(key);
    std::string bytes;
    for (std::size_t i = 1; i < key.size(); ++i) {
        unsigned value = 0;
        if (key[i] == '%' && i + 2 < key.size()
            && std::from_chars(key.data() + i + 1, key.data() + i + 3, value, 16).ptr == key.data() + i + 3) {
            bytes += static_cast<char>(value);
            i += 2;
        } else {
            bytes += key[i];
        }
    }
    return fs::path(bytes);
}

fs::path absolutePath(const fs::path& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        return path;
    fs::path canonical = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

std::int64_t nanoseconds(fs::file_time_type time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// A folder song's size is that of all its files, its time the newest of
// theirs and the folders' (a removed file changes its folder's time).
void measureFolder(const fs::path& folder, FoundSong& song)
{
    std::error_code error;
    song.modified = nanoseconds(fs::last_write_time(folder, error));
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code entryError;
        const auto status = it->symlink_status(entryError);
        if (fs::is_regular_file(status))
            song.size += it->file_size(entryError);
        if (fs::is_regular_file(status) || fs::is_directory(status))
            song.modified = std::max(song.modified, nanoseconds(it->last_write_time(entryError)));
    }
}

LibrarySongReport failedRow(std::string shown, std::string reason)
{
    LibrarySongReport row;
    row.source = std::move(shown);
    row.result = LibrarySongReport::Result::Failed;
    row.reason = std::move(reason);
    return row;
}

// What the sources hold.
struct Discovery {
    std::vector<FoundSong> songs;
    std::vector<LibrarySongReport> failures; // sources that give no song
    std::set<std::string> archivesListed;    // the manifest's names of archives read this run
};

void addArchive(const fs::path& archive, const std::string& shown, const LibraryOptions& options, Discovery& found)
{
    const fs::path path = absolutePath(archive);
    found.archivesListed.insert(keyText(path));
    std::shared_ptr<const ArchiveIndex> index;
    try {
        index = std::make_shared<const ArchiveIndex>(ListArchive(path));
    } catch (const std::exception& error) {
        found.failures.push_back(failedRow(shown, error.what()));
        return;
    }
    const std::vector<std::string> folders = ArchiveSongFolders(*index);
    if (folders.empty()) {
        found.failures.push_back(failedRow(shown, NoSongChartText("archive", archive.filename().string())));
        return;
    }
    std::error_code error;
    const std::uint64_t size = fs::file_size(path, error);
    const std::int64_t modified = nanoseconds(fs::last_write_time(path, error));
    for (const std::string& folder : folders) {
        FoundSong song;
        song.key = keyText(path) + "//" + folder;
        song.archive = index;
        song.inner = folder;
        song.size = size;
        song.modified = modified;
        const ArchiveSongFiles files(index, folder, options.maxSongBytes);
        song.shown = files.describe();
        std::uint64_t unpacked = 0;
        for (const auto& file : files.files())
            unpacked += file.size;
        if (files.files().size() > options.maxSongEntries)
            song.failure = "The song holds " + std::to_string(files.files().size()) + " files, more than the limit of "
                           + std::to_string(options.maxSongEntries) + " (--max-song-entries): it is not unpacked.";
        else if (unpacked > options.maxSongBytes)
            song.failure = "The song unpacks to " + std::to_string(unpacked) + " bytes, more than the limit of "
                           + std::to_string(options.maxSongBytes) + " (--max-song-size): it is not unpacked.";
        found.songs.push_back(std::move(song));
    }
}

void addFolder(const fs::path& source, const LibraryOptions& options, Discovery& found)
{
    std::set<fs::path> songFolders;
    std::set<fs::path> archives;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(source, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError))
            continue;
        if (IsSongChartName(it->path()))
            songFolders.insert(it->path().parent_path());
        else if (IsArchivePath(it->path()))
            archives.insert(it->path());
    }
    if (songFolders.empty() && archives.empty()) {
        found.failures.push_back(failedRow(pathText(source), NoSongChartText("folder", pathText(source))));
        return;
    }
    for (const fs::path& folder : songFolders) {
        FoundSong song;
        song.folder = folder;
        song.key = keyText(absolutePath(folder));
        song.shown = pathText(folder);
        measureFolder(folder, song);
        found.songs.push_back(std::move(song));
    }
    for (const fs::path& archive : archives)
        addArchive(archive, pathText(archive), options, found);
}

// Keeps the count of a song's warnings and errors.
class CountingLogSink final : public LogSink {
public:
    void append(const std::string& line) override
    {
        if (line.starts_with("  Warning") || line.starts_with("  WARNING") || line.starts_with("  ERROR"))
            ++warnings;
    }
    int warnings = 0;
};

struct ConvertedSong {
    LibrarySongReport row;
    ManifestSong record; // when converted
};

void removeOutputs(const fs::path& outputFolder, int id)
{
    std::error_code error;
    fs::remove(fs::path(OjnFilePath(pathText(outputFolder), std::to_string(id))), error);
    fs::remove(fs::path(OjmFilePath(pathText(outputFolder), std::to_string(id))), error);
}

// `freshId`: no files of this ID were in the output folder, so a failed
// conversion takes back the chart file it wrote before its container failed.
ConvertedSong convertSong(const FoundSong& song, int id, bool freshId, const LibraryOptions& options,
                          LibraryProgress* progress, const std::stop_token& stop)
{
    ConvertedSong out;
    LibrarySongReport& row = out.row;
    row.source = song.shown;
    row.id = id;
    try {
        const SongPlan plan =
            song.archive
                ? PlanSong(std::make_shared<const ArchiveSongFiles>(song.archive, song.inner, options.maxSongBytes))
                : PlanSongFolder(song.folder);
        row.title = plan.title;
        row.artist = plan.artist;
        row.levels = plan.levels;

        ConversionJob job;
        ApplySongPlan(plan, job);
        job.songId = std::to_string(id);
        job.outputFolder = pathText(options.outputFolder);
        DefaultValues(job, job.outputFolder);
        CountingLogSink log;
        int counted = 3; // the steps before the samples are the three charts
        const ProgressCallback step = [&](int done, int) {
            if (progress && done > counted) {
                progress->samplesDone(done - counted);
                counted = done;
            }
        };
        const ConversionResult result = RunConversion(job, log, step, stop);
        row.warnings = log.warnings;
        for (std::size_t d = 0; d < 3; ++d)
            if (result.charts[d])
                row.notes[d] = result.charts[d]->noteCount;
        if (result.samples) {
            row.packed = result.samples->packed;
            row.converted = result.samples->converted;
            row.missing = result.samples->notFound + result.samples->unsupported;
        }
        if (result.cancelled) {
            row.result = LibrarySongReport::Result::Failed;
            row.reason = "The run was stopped.";
        } else if (result.stopped) {
            row.result = LibrarySongReport::Result::Failed;
            row.reason = result.stopMessage;
        } else if (result.ojnFailed || result.ojmFailed) {
            row.result = LibrarySongReport::Result::Failed;
            row.reason = result.ojnFailed ? std::string(OjnStageError) + " " + result.ojnError
                                          : std::string(OjmStageError) + " " + result.ojmError;
        } else {
            row.result = LibrarySongReport::Result::Converted;
            out.record.source = song.key;
            out.record.size = song.size;
            out.record.modified = song.modified;
            out.record.chartHash = plan.chartHash;
            out.record.id = id;
            out.record.title = row.title;
            out.record.artist = row.artist;
            out.record.levels = row.levels;
            out.record.notes = row.notes;
            out.record.packed = row.packed;
            out.record.converted = row.converted;
            out.record.missing = row.missing;
            out.record.warnings = row.warnings;
        }
    } catch (const std::exception& error) {
        row.result = LibrarySongReport::Result::Failed;
        row.reason = error.what();
    }
    if (row.result == LibrarySongReport::Result::Failed && freshId)
        removeOutputs(options.outputFolder, id);
    return out;
}

bool outputsExist(const fs::path& outputFolder, int id)
{
    std::error_code error;
    const std::string stem = "o2ma" + std::to_string(id);
    return fs::is_regular_file(outputFolder / (stem + ".ojn"), error)
           && fs::is_regular_file(outputFolder / (stem + ".ojm"), error);
}

// Whether a song the manifest records, and the run did not find, is gone.
bool vanished(const ManifestSong& recorded, const Discovery& found)
{
    std::error_code error;
    const std::size_t split = recorded.source.find("//");
    if (split == std::string::npos) {
        const fs::path folder = keyPath(recorded.source);
        return !fs::is_directory(folder, error) || FindSongCharts(folder).empty();
    }
    const std::string archive = recorded.source.substr(0, split);
    return !fs::exists(keyPath(archive), error) || found.archivesListed.contains(archive);
}

} // namespace

LibraryOutcome RunLibrary(const LibraryOptions& options, std::stop_token stop)
{
    std::error_code error;
    fs::create_directories(options.outputFolder, error);
    if (!fs::is_directory(options.outputFolder, error))
        throw Error("The output folder \"" + pathText(options.outputFolder) + "\" cannot be made"
                    + (error ? ": " + error.message() : std::string()) + ".");
    // Held to the end: the manifest read and the IDs given out below are this run's alone.
    const OutputFolderLock folderLock(options.outputFolder, [&](const std::string& line) {
        if (options.progress)
            *options.progress << line << std::endl;
    }, stop);
    LibraryManifest manifest = LibraryManifest::Load(options.outputFolder);

    Discovery found;
    for (const fs::path& source : options.sources) {
        if (fs::is_directory(source, error))
            addFolder(source, options, found);
        else if (fs::is_regular_file(source, error) && IsArchivePath(source))
            addArchive(source, pathText(source), options, found);
        else if (fs::exists(source, error))
            found.failures.push_back(failedRow(pathText(source), "\"" + pathText(source)
                                                                     + "\" is neither a folder nor an archive "
                                                                       "(.zip, .7z, .rar, .tar.*)."));
        else
            found.failures.push_back(failedRow(pathText(source), "\"" + pathText(source) + "\" does not exist."));
    }
    // A song given twice (a folder and a folder inside it) is one song.
    std::stable_sort(found.songs.begin(), found.songs.end(),
                     [](const FoundSong& a, const FoundSong& b) { return a.key < b.key; });
    found.songs.erase(std::unique(found.songs.begin(), found.songs.end(),
                                  [](const FoundSong& a, const FoundSong& b) { return a.key == b.key; }),
                      found.songs.end());

    // Songs the manifest records that are gone. A new song whose charts are
    // those of a song gone is that song moved: it keeps its ID.
    std::set<std::string> keys;
    for (const FoundSong& song : found.songs)
        keys.insert(song.key);
    std::vector<ManifestSong> goneSongs;
    std::vector<int> strayIds; // of pending songs gone: files of an interrupted run
    for (const ManifestSong& recorded : manifest.songs)
        if (!keys.contains(recorded.source) && vanished(recorded, found)) {
            if (recorded.pending)
                strayIds.push_back(recorded.id);
            else
                goneSongs.push_back(recorded);
        }
    std::erase_if(manifest.songs, [&](const ManifestSong& recorded) {
        return std::find(strayIds.begin(), strayIds.end(), recorded.id) != strayIds.end();
    });
    for (const int id : strayIds)
        removeOutputs(options.outputFolder, id);
    std::map<std::size_t, std::string> movedFrom; // song -> the manifest's source it was
    std::set<std::string> moved;
    const auto formerSong = [&](const FoundSong& song) -> const ManifestSong* {
        if (goneSongs.empty())
            return nullptr;
        std::string hash;
        try {
            hash = song.archive ? HashSongCharts(ArchiveSongFiles(song.archive, song.inner, options.maxSongBytes))
                                : HashSongCharts(song.folder);
        } catch (const std::exception&) {
            return nullptr; // its conversion tells why
        }
        for (const ManifestSong& gone : goneSongs)
            if (gone.chartHash == hash && moved.insert(gone.source).second)
                return &gone;
        return nullptr;
    };

    LibraryOutcome outcome;
    std::vector<LibrarySongReport>& rows = outcome.rows;
    rows.resize(found.songs.size());
    std::vector<int> ids(found.songs.size());
    std::set<std::size_t> freshIds;
    std::vector<std::size_t> toConvert;
    std::set<int> taken = manifest.ids();
    int nextId = options.firstId;
    for (std::size_t i = 0; i < found.songs.size(); ++i) {
        const FoundSong& song = found.songs[i];
        LibrarySongReport& row = rows[i];
        row.source = song.shown;
        const ManifestSong* recorded = manifest.find(song.key);
        if (!song.failure.empty()) {
            row.result = LibrarySongReport::Result::Failed;
            row.reason = song.failure;
            continue;
        }
        if (recorded && recorded->pending) {
            ids[i] = recorded->id; // its files, if any, are an interrupted run's
            freshIds.insert(i);
        } else if (recorded) {
            ids[i] = recorded->id;
            if (recorded->size == song.size && recorded->modified == song.modified
                && outputsExist(options.outputFolder, recorded->id)) {
                row.id = recorded->id;
                row.title = recorded->title;
                row.artist = recorded->artist;
                row.levels = recorded->levels;
                row.notes = recorded->notes;
                row.packed = recorded->packed;
                row.converted = recorded->converted;
                row.missing = recorded->missing;
                row.warnings = recorded->warnings;
                row.result = LibrarySongReport::Result::Unchanged;
                continue;
            }
        } else if (const ManifestSong* former = formerSong(song)) {
            ids[i] = former->id;
            movedFrom[i] = former->source;
        } else {
            ids[i] = LowestFreeSongId(taken, options.outputFolder, nextId);
            freshIds.insert(i);
            taken.insert(ids[i]);
            nextId = ids[i] + 1;
        }
        toConvert.push_back(i);
    }

    std::vector<LibrarySongReport> gone;
    for (const ManifestSong& recorded : goneSongs)
        if (!moved.contains(recorded.source)) {
            LibrarySongReport row;
            row.source = recorded.source;
            row.id = recorded.id;
            row.title = recorded.title;
            row.artist = recorded.artist;
            row.result = LibrarySongReport::Result::Vanished;
            row.reason = "The source is gone; its files stay.";
            gone.push_back(std::move(row));
        }

    // New songs keep their IDs in the manifest while they are converted, so
    // that a run that ends early leaves them to the next one.
    bool reserved = false;
    for (const std::size_t i : freshIds)
        if (!manifest.find(found.songs[i].key)) {
            ManifestSong pending;
            pending.source = found.songs[i].key;
            pending.id = ids[i];
            pending.pending = true;
            manifest.put(std::move(pending));
            reserved = true;
        }
    if (reserved)
        manifest.save(options.outputFolder);

    std::unique_ptr<LibraryProgress> progress;
    if (options.progress)
        progress = std::make_unique<LibraryProgress>(*options.progress, options.progressOnTerminal,
                                                     static_cast<int>(toConvert.size()));
    std::mutex lock; // the manifest, its file and the rows
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t n; (n = next++) < toConvert.size();) {
            const std::size_t i = toConvert[n];
            ConvertedSong converted = convertSong(found.songs[i], ids[i], freshIds.contains(i), options,
                                                  progress.get(), stop);
            const std::lock_guard guard(lock);
            if (converted.row.result == LibrarySongReport::Result::Converted) {
                if (const auto from = movedFrom.find(i); from != movedFrom.end())
                    std::erase_if(manifest.songs, [&](const ManifestSong& s) { return s.source == from->second; });
                manifest.put(converted.record);
                try {
                    manifest.save(options.outputFolder);
                } catch (const std::exception& failure) {
                    converted.row.result = LibrarySongReport::Result::Failed;
                    converted.row.reason = failure.what();
                }
            }
            if (converted.row.result == LibrarySongReport::Result::Failed && freshIds.contains(i)) {
                // Its ID is free again.
                std::erase_if(manifest.songs, [&](const ManifestSong& s) { return s.source == found.songs[i].key; });
                try {
                    manifest.save(options.outputFolder);
                } catch (const std::exception&) {
                    // The next run takes the ID up again.
                }
                converted.row.id = 0;
            }
            rows[i] = std::move(converted.row);
            if (progress)
                progress->songDone(rows[i]);
        }
    };
    const unsigned jobs = std::max(1u, std::min<unsigned>(options.jobs ? options.jobs : UsableCores(),
                                                           static_cast<unsigned>(std::max<std::size_t>(toConvert.size(), 1))));
    {
        std::vector<std::jthread> workers;
        for (unsigned j = 1; j < jobs; ++j)
            workers.emplace_back(work);
        work();
    }
    if (progress)
        progress->finish();

    rows.insert(rows.end(), found.failures.begin(), found.failures.end());
    rows.insert(rows.end(), gone.begin(), gone.end());
    for (const auto& row : rows)
        switch (row.result) {
        case LibrarySongReport::Result::Converted: ++outcome.converted; break;
        case LibrarySongReport::Result::Unchanged: ++outcome.unchanged; break;
        case LibrarySongReport::Result::Failed: ++outcome.failed; break;
        case LibrarySongReport::Result::Vanished: ++outcome.vanished; break;
        }
    return outcome;
}

} // namespace tarnwell
