#include "library/SongSources.h"

#include "convert/ChartFormats.h"
#include "core/TextEncoding.h"
#include "song/SongFolder.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <system_error>

namespace tarnwell {

namespace fs = std::filesystem;

namespace {

std::string pathText(const fs::path& path)
{
    return path.generic_string();
}

// A path as the manifest keeps it (see SongIdentity::key).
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

void addArchive(const fs::path& archive, const std::string& shown, const SongSearchLimits& limits, FoundSongs& found)
{
    const fs::path path = absolutePath(archive);
    found.archivesListed.insert(path);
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
        song.identity = {path, folder};
        song.archive = index;
        song.size = size;
        song.modified = modified;
        const ArchiveSongFiles files(index, folder, limits.maxSongBytes);
        song.shown = files.describe();
        std::uint64_t unpacked = 0;
        for (const auto& file : files.files())
            unpacked += file.size;
        if (files.files().size() > limits.maxSongEntries)
            song.failure = "The song holds " + std::to_string(files.files().size()) + " files, more than the limit of "
                           + std::to_string(limits.maxSongEntries) + " (--max-song-entries): it is not unpacked.";
        else if (unpacked > limits.maxSongBytes)
            song.failure = "The song unpacks to " + std::to_string(unpacked) + " bytes, more than the limit of "
                           + std::to_string(limits.maxSongBytes) + " (--max-song-size): it is not unpacked.";
        found.songs.push_back(std::move(song));
    }
}

void addFolder(const fs::path& source, const SongSearchLimits& limits, FoundSongs& found)
{
    std::set<fs::path> songFolders;
    std::set<fs::path> archives;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(source, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError))
            continue;
        if (IsChartName(it->path()))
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
        song.identity = {absolutePath(folder), std::nullopt};
        song.shown = pathText(folder);
        measureFolder(folder, song);
        found.songs.push_back(std::move(song));
    }
    for (const fs::path& archive : archives)
        addArchive(archive, pathText(archive), limits, found);
}

} // namespace

std::string SongIdentity::key() const
{
    return inner ? keyText(location) + "//" + *inner : keyText(location);
}

SongIdentity SongIdentity::FromKey(const std::string& key)
{
    const std::size_t split = key.find("//");
    if (split == std::string::npos)
        return {keyPath(key), std::nullopt};
    return {keyPath(key.substr(0, split)), key.substr(split + 2)};
}

std::shared_ptr<const SongFiles> FoundSong::files(std::uint64_t maxBytes, std::shared_ptr<const ArchiveSpool> spool) const
{
    if (archive)
        return std::make_shared<const ArchiveSongFiles>(archive, *identity.inner, maxBytes, std::move(spool));
    return std::make_shared<const FolderSongFiles>(identity.location);
}

FoundSongs FindSongs(const std::vector<fs::path>& sources, const SongSearchLimits& limits)
{
    FoundSongs found;
    std::error_code error;
    for (const fs::path& source : sources) {
        if (fs::is_directory(source, error))
            addFolder(source, limits, found);
        else if (fs::is_regular_file(source, error) && IsArchivePath(source))
            addArchive(source, pathText(source), limits, found);
        else if (fs::exists(source, error))
            found.failures.push_back(failedRow(pathText(source), "\"" + pathText(source)
                                                                     + "\" is neither a folder nor an archive "
                                                                       "(.zip, .7z, .rar, .tar.*)."));
        else
            found.failures.push_back(failedRow(pathText(source), "\"" + pathText(source) + "\" does not exist."));
    }
    // A song given twice (a folder and a folder inside it) is one song. The
    // songs keep the order of their keys, as the manifest sorts them.
    std::vector<std::pair<std::string, FoundSong>> keyed;
    keyed.reserve(found.songs.size());
    for (FoundSong& song : found.songs)
        keyed.emplace_back(song.identity.key(), std::move(song));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    keyed.erase(std::unique(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                keyed.end());
    found.songs.clear();
    for (auto& [key, song] : keyed)
        found.songs.push_back(std::move(song));
    return found;
}

bool SongIsGone(const std::string& key, const FoundSongs& found)
{
    std::error_code error;
    const SongIdentity identity = SongIdentity::FromKey(key);
    if (!identity.inArchive())
        return !fs::is_directory(identity.location, error) || FindSongCharts(FolderSongFiles(identity.location)).empty();
    return !fs::exists(identity.location, error) || found.archivesListed.contains(identity.location);
}

} // namespace tarnwell
