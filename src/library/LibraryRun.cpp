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
#include "library/SongIds.h"
#include "library/SongSources.h"
#include "render/SoundCheck.h"
#include "convert/ChartFormats.h"
#include "song/SongFolder.h"

#include <algorithm>
#include <charconv>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>


namespace tarnwell {

namespace fs = std::filesystem;

namespace {

std::string pathText(const fs::path& path)
{
    return path.generic_string();
}

// Keeps the count of a song's warnings and errors, by their severity.
class CountingLogSink final : public LogSink {
public:
    void append(const std::string&) override {}
    void write(const LogLine& line) override
    {
        if (line.severity == LogSeverity::Warning || line.severity == LogSeverity::Error)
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

// The lowest score of the song's difficulties against its charts; nullopt
// when it cannot be heard (the song is converted all the same).
std::optional<double> soundScore(const fs::path& ojn, const SongPlan& plan)
{
    try {
        return CheckSongSound(LoadOjnSound(ojn), LoadSongPlanSound(plan)).lowest();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// `freshId`: no files of this ID were in the output folder, so a failed
// conversion takes back the chart file it wrote before its container failed.
ConvertedSong convertSong(const FoundSong& song, const std::shared_ptr<const ArchiveSpool>& spool, int id,
                          bool freshId, const LibraryOptions& options, LibraryProgress* progress,
                          const std::stop_token& stop)
{
    ConvertedSong out;
    LibrarySongReport& row = out.row;
    row.source = song.shown;
    row.id = id;
    try {
        const SongPlan plan = PlanSong(song.files(options.maxSongBytes, spool), options.chartEncoding);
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
            row.leftOut = result.samples->leftOut;
        }
        if (const ConversionReport report = DescribeResult(result); report.outcome != ConversionOutcome::Written) {
            row.result = LibrarySongReport::Result::Failed;
            row.reason = report.summary();
        } else {
            row.result = LibrarySongReport::Result::Converted;
            out.record.source = song.identity.key();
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
            out.record.leftOut = row.leftOut;
            out.record.warnings = row.warnings;
            out.record.chartEncoding = options.chartEncoding;
            const std::optional<ManifestSong::OutputFile> ojn =
                DescribeOutputFile(fs::path(OjnFilePath(job.outputFolder, job.songId)));
            const std::optional<ManifestSong::OutputFile> ojm =
                DescribeOutputFile(fs::path(OjmFilePath(job.outputFolder, job.songId)));
            if (ojn && ojm)
                out.record.outputs = std::array{*ojn, *ojm};
            if (options.soundCheck)
                row.sound = soundScore(fs::path(OjnFilePath(job.outputFolder, job.songId)), plan);
        }
    } catch (const std::exception& error) {
        row.result = LibrarySongReport::Result::Failed;
        row.reason = error.what();
    }
    if (row.result == LibrarySongReport::Result::Failed && freshId)
        removeOutputs(options.outputFolder, id);
    return out;
}

// Which IDs have files in the output folder: o2ma<ID>.ojn or .ojm, any
// entry of the name (a broken link too: it would be replaced), and which have
// both as regular files that are the ones the manifest records: only for the
// songs in `mayBeUnchanged` (records found again as they were), as the hashes
// read the files.
void outputFolderIds(const fs::path& outputFolder, const std::vector<const ManifestSong*>& mayBeUnchanged,
                     SongIdFacts& facts)
{
    std::error_code error;
    for (auto it = fs::directory_iterator(outputFolder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("o2ma") || !(name.ends_with(".ojn") || name.ends_with(".ojm")))
            continue;
        const std::string_view digits = std::string_view(name).substr(4, name.size() - 8);
        int id = 0;
        const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        if (failure != std::errc() || end != digits.data() + digits.size() || std::to_string(id) != digits)
            continue;
        facts.idsWithFiles.insert(id);
    }
    for (const ManifestSong* recorded : mayBeUnchanged) {
        const int id = recorded->id;
        if (!facts.idsWithFiles.contains(id))
            continue;
        const std::string stem = "o2ma" + std::to_string(id);
        if (fs::is_regular_file(outputFolder / (stem + ".ojn"), error)
            && fs::is_regular_file(outputFolder / (stem + ".ojm"), error) && HasItsOwnOutputs(*recorded, outputFolder))
            facts.idsWithTheirFiles.insert(id);
    }
}

// One pass over each archive that songs of a step read: the files of those
// songs that `wanted` picks are unpacked once, in the archive's order.
struct ArchivePasses {
    std::vector<std::shared_ptr<ArchiveSpool>> inOrder; // by the first song of each archive
    std::vector<std::shared_ptr<ArchiveSpool>> ofSong;  // for each song found: its archive's pass, if any
    std::vector<std::vector<std::size_t>> filesOfSong;  // for each song found: the files it reads from the pass

    ArchivePasses(const FoundSongs& found, const std::vector<std::size_t>& songs, std::uint64_t maxSongBytes,
                  const std::function<bool(const SongFiles::File&)>& wanted)
        : ofSong(found.songs.size())
        , filesOfSong(found.songs.size())
    {
        std::vector<const ArchiveIndex*> order;
        std::map<const ArchiveIndex*, std::vector<std::size_t>> filesOfArchive;
        for (const std::size_t i : songs) {
            const FoundSong& song = found.songs[i];
            if (!song.archive)
                continue;
            const ArchiveSongFiles files(song.archive, *song.identity.inner, maxSongBytes);
            for (std::size_t f = 0; f < files.files().size(); ++f)
                if (wanted(files.files()[f]))
                    filesOfSong[i].push_back(files.indexFiles()[f]);
            auto [at, added] = filesOfArchive.try_emplace(song.archive.get());
            if (added)
                order.push_back(song.archive.get());
            at->second.insert(at->second.end(), filesOfSong[i].begin(), filesOfSong[i].end());
        }
        std::map<const ArchiveIndex*, std::shared_ptr<ArchiveSpool>> byArchive;
        for (const std::size_t i : songs) {
            const FoundSong& song = found.songs[i];
            if (!song.archive)
                continue;
            auto& pass = byArchive[song.archive.get()];
            if (!pass)
                pass = std::make_shared<ArchiveSpool>(song.archive, filesOfArchive.at(song.archive.get()), maxSongBytes);
            ofSong[i] = pass;
        }
        for (const ArchiveIndex* archive : order)
            inOrder.push_back(byArchive.at(archive));
    }

    // Runs the passes one after another.
    void run(const std::stop_token& stop) const
    {
        for (const auto& pass : inOrder)
            if (!stop.stop_requested())
                pass->run(stop);
    }

    // The song is done with its files: they leave the disk once no song needs them.
    void release(std::size_t song) const
    {
        if (ofSong[song])
            ofSong[song]->release(filesOfSong[song]);
    }
};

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

    // 1. Finding the songs.
    FoundSongs found = FindSongs(options.sources, {options.maxSongBytes, options.maxSongEntries});

    // 2. Their IDs.
    std::vector<SongToNumber> numbered(found.songs.size());
    for (std::size_t i = 0; i < found.songs.size(); ++i) {
        const FoundSong& song = found.songs[i];
        numbered[i] = {song.identity.key(), song.size, song.modified, !song.failure.empty(), {}};
    }
    SongIdFacts facts;
    {
        std::set<std::string> foundKeys;
        for (const SongToNumber& song : numbered)
            foundKeys.insert(song.key);
        for (const ManifestSong& recorded : manifest.songs)
            if (!foundKeys.contains(recorded.source) && SongIsGone(recorded.source, found))
                facts.goneSources.insert(recorded.source);
    }
    {
        std::vector<const ManifestSong*> mayBeUnchanged;
        for (const SongToNumber& song : numbered)
            if (const ManifestSong* recorded = manifest.find(song.key);
                recorded && !song.refused && !recorded->pending && recorded->size == song.size
                && recorded->modified == song.modified)
                mayBeUnchanged.push_back(recorded);
        outputFolderIds(options.outputFolder, mayBeUnchanged, facts);
    }
    const std::vector<std::size_t> needingHash = SongsNeedingChartHash(manifest, numbered, facts);
    if (!needingHash.empty()) {
        // The charts of songs inside archives are unpacked in one pass over each archive.
        const ArchivePasses passes(found, needingHash, options.maxSongBytes,
                                   [](const SongFiles::File& file) { return IsChartName(file.path); });
        passes.run(stop);
        for (const std::size_t i : needingHash) {
            try {
                numbered[i].chartHash = HashSongCharts(*found.songs[i].files(options.maxSongBytes, passes.ofSong[i]));
            } catch (const std::exception&) {
                // Its conversion tells why.
            }
        }
    }
    const SongIdAssignment assignment = AssignSongIds(manifest, numbered, facts, options.firstId);

    // The records of conversions under way whose songs are gone go, with their files.
    std::erase_if(manifest.songs, [&](const ManifestSong& recorded) {
        return std::find(assignment.strayIds.begin(), assignment.strayIds.end(), recorded.id)
               != assignment.strayIds.end();
    });
    for (const int id : assignment.strayIds)
        removeOutputs(options.outputFolder, id);

    LibraryOutcome outcome;
    std::vector<LibrarySongReport>& rows = outcome.rows;
    rows.resize(found.songs.size());
    std::vector<std::size_t> toConvert;
    for (std::size_t i = 0; i < found.songs.size(); ++i) {
        const FoundSong& song = found.songs[i];
        const SongIdAssignment::Song& assigned = assignment.songs[i];
        LibrarySongReport& row = rows[i];
        row.source = song.shown;
        switch (assigned.action) {
        case SongIdAssignment::Action::Refused:
            row.result = LibrarySongReport::Result::Failed;
            row.reason = song.failure;
            break;
        case SongIdAssignment::Action::Unchanged: {
            const ManifestSong& recorded = *assigned.recorded;
            // Its texts were read under another choice of their encoding.
            if (recorded.chartEncoding != options.chartEncoding) {
                toConvert.push_back(i);
                break;
            }
            row.id = recorded.id;
            row.title = recorded.title;
            row.artist = recorded.artist;
            row.levels = recorded.levels;
            row.notes = recorded.notes;
            row.packed = recorded.packed;
            row.converted = recorded.converted;
            row.missing = recorded.missing;
            row.leftOut = recorded.leftOut;
            row.warnings = recorded.warnings;
            row.result = LibrarySongReport::Result::Unchanged;
            break;
        }
        case SongIdAssignment::Action::Convert:
            toConvert.push_back(i);
            break;
        }
    }

    std::vector<LibrarySongReport> gone;
    for (const ManifestSong& recorded : assignment.vanished) {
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
    for (const ManifestSong& pending : assignment.reservations)
        manifest.put(pending);
    if (!assignment.reservations.empty())
        manifest.save(options.outputFolder);

    // 3. Converting.
    std::unique_ptr<LibraryProgress> progress;
    if (options.progress)
        progress = std::make_unique<LibraryProgress>(*options.progress, options.progressOnTerminal,
                                                     static_cast<int>(toConvert.size()));
    // Each archive is read once, front to back, while its songs convert from what the pass has unpacked.
    const ArchivePasses passes(found, toConvert, options.maxSongBytes, [](const SongFiles::File&) { return true; });
    std::jthread reading;
    if (!passes.inOrder.empty())
        reading = std::jthread([&passes](std::stop_token own) { passes.run(own); });
    const std::stop_callback relayStop(stop, [&reading] { reading.request_stop(); });
    std::mutex lock; // the manifest, its file and the rows
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t n; (n = next++) < toConvert.size();) {
            const std::size_t i = toConvert[n];
            const SongIdAssignment::Song& assigned = assignment.songs[i];
            ConvertedSong converted = convertSong(found.songs[i], passes.ofSong[i], assigned.id, assigned.freshId,
                                                  options, progress.get(), stop);
            passes.release(i);
            const std::lock_guard guard(lock);
            if (converted.row.result == LibrarySongReport::Result::Converted) {
                if (assigned.movedFrom)
                    std::erase_if(manifest.songs, [&](const ManifestSong& s) { return s.source == *assigned.movedFrom; });
                manifest.put(converted.record);
                try {
                    manifest.save(options.outputFolder);
                } catch (const std::exception& failure) {
                    converted.row.result = LibrarySongReport::Result::Failed;
                    converted.row.reason = failure.what();
                }
            }
            if (converted.row.result == LibrarySongReport::Result::Failed && assigned.freshId) {
                // Its ID is free again.
                const std::string key = found.songs[i].identity.key();
                std::erase_if(manifest.songs, [&](const ManifestSong& s) { return s.source == key; });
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
