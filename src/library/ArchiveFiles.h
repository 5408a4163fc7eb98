#pragma once
// Songs inside archives (zip, 7z, rar, tar), read through libarchive without
// unpacking them to disk. Archives made on Japanese or Korean Windows store
// their names as CP932 or CP949 bytes; the names here are decoded to UTF-8 so
// that the files a chart names are found.
#include "core/SongFiles.h"
#include "library/ZipDirectory.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

class QTemporaryDir;

namespace tarnwell {

// Whether `path` names an archive that the library reads, by its name in any
// letter case: .zip .7z .rar .tar and compressed tars (.tar.gz .tgz .tar.bz2
// .tbz2 .tar.xz .txz .tar.zst .tar.lz .tar.lzma).
bool IsArchivePath(const std::filesystem::path& path);

// The most entries an archive may hold before it is refused unread.
inline constexpr std::uint64_t MaxArchiveEntries = 1'000'000;

struct ArchiveIndex {
    // Where a file lies in the archive.
    struct Place {
        std::uint64_t entry = 0;   // the number of the header whose data it is, 0 for the first
        bool sizeDeclared = false; // whether the archive declares its size (File::size is 0 when not)
        // A hard link (how tar stores a file's second name) has no data of its
        // own: `entry` is then the earlier file it names, stored under this name.
        std::string linkedName;
    };

    std::filesystem::path archive;
    // Every regular file, with paths relative to the archive's root ("/"
    // between folders, "\" taken as one too), in archive order. A path that
    // the archive holds twice is the later file, as unpacking would leave it.
    std::vector<SongFiles::File> files;
    std::vector<Place> places; // one for each of `files`
    std::vector<std::size_t> byPath; // positions in `files`, in the order of their paths
    // How the names that are not UTF-8 were decoded: "UTF-8" when all are,
    // else "CP932" or "CP949".
    std::string nameEncoding = "UTF-8";
    // A zip whose central directory names the entries the listing found, in
    // its order: a read of a few entries starts at theirs instead of walking
    // every entry before them. One record per header number.
    std::shared_ptr<const ZipDirectory> zipDirectory;
};

// Lists the archive in one pass over its headers, skipping the data. Throws
// tarnwell::Error when the archive cannot be read or is damaged, is
// encrypted, holds an entry whose path is absolute or leads out of it, or
// holds more than MaxArchiveEntries entries. Folders and symbolic links are
// not files; a hard link to an earlier file of the archive is a file with
// that file's data.
ArchiveIndex ListArchive(const std::filesystem::path& archive);

// The folders of the archive that hold charts (of a format of ChartFormats)
// directly: "" for the root, else "A/B"; sorted.
std::vector<std::string> ArchiveSongFolders(const ArchiveIndex& index);

// One pass over an archive, front to back, that unpacks the files the songs
// of a run will read into a private temporary folder (removed with the
// spool), so that many songs of one archive cost one reading of it, not one
// each. Songs read their files as soon as the pass has reached them, while
// it goes on in another thread. An entry is unpacked to at most its declared
// size plus one byte (a file of undeclared size to at most `maxEntryBytes`
// plus one), in pieces, never whole in memory; one that passes it is refused
// to the songs that read it.
class ArchiveSpool {
public:
    // `wantedFiles`: positions in index->files.
    ArchiveSpool(std::shared_ptr<const ArchiveIndex> index, const std::vector<std::size_t>& wantedFiles,
                 std::uint64_t maxEntryBytes);
    ~ArchiveSpool();
    ArchiveSpool(const ArchiveSpool&) = delete;
    ArchiveSpool& operator=(const ArchiveSpool&) = delete;

    // Reads the archive once. Throws nothing: a damaged or encrypted archive
    // is told to each read of a file the pass did not reach. Ends early when
    // `stop` is requested.
    void run(std::stop_token stop = {});

    enum class State { Ready, TooBig };
    // Waits until the pass has unpacked file `file` (a position in
    // index->files), then gives where it lies on disk. Throws tarnwell::Error
    // when the pass ended without it (what stopped the pass).
    State wait(std::size_t file, std::filesystem::path& where, std::stop_token stop = {}) const;
    // The caller is done with these files: the last user of a file removes it.
    void release(const std::vector<std::size_t>& files);

    const ArchiveIndex& index() const { return *index_; }

private:
    struct Slot {
        std::uint64_t entry = 0;
        int users = 0;
        bool done = false;
        State state = State::Ready;
    };
    Slot* slotOf(std::size_t file) const;

    std::shared_ptr<const ArchiveIndex> index_;
    std::uint64_t maxEntryBytes_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::vector<std::size_t> slotOfFile_; // per index file: its slot + 1, 0 when not wanted
    mutable std::vector<Slot> slots_;     // in entry order
    mutable std::mutex mutex_;
    mutable std::condition_variable_any reached_;
    bool ended_ = false;
    std::exception_ptr failure_;
};

// One song folder inside an archive. Without a spool each read opens the
// archive anew, so several threads may read one archive at once; with one,
// reads take the files the spool's pass unpacked.
class ArchiveSongFiles final : public SongFiles {
public:
    // `folder`: "" or "A/B" as ArchiveSongFolders gives it. `maxBytes`: the
    // most that one read of the song may unpack.
    ArchiveSongFiles(std::shared_ptr<const ArchiveIndex> index, std::string folder, std::uint64_t maxBytes,
                     std::shared_ptr<const ArchiveSpool> spool = nullptr);
    // Positions in the index's files of the song's files (files() order).
    const std::vector<std::size_t>& indexFiles() const { return indexFiles_; }

    // The files at any depth below the folder, relative to it.
    const std::vector<File>& files() const override;
    // "Pack.zip/Song A"; "Pack.zip" for the archive's root.
    std::string describe() const override;
    // Streams the archive in its order and reads the wanted files whole. An
    // entry is never read past its declared size; one that unpacks to more,
    // or a read whose total passes `maxBytes`, throws tarnwell::Error.
    void read(const std::vector<std::string>& wanted,
              const std::function<void(std::size_t, std::vector<std::uint8_t>&)>& each,
              std::stop_token stop = {}) const override;

private:
    void readSpooled(const std::vector<std::string>& wanted,
                     const std::function<void(std::size_t, std::vector<std::uint8_t>&)>& each,
                     std::stop_token stop) const;

    std::shared_ptr<const ArchiveIndex> index_;
    std::shared_ptr<const ArchiveSpool> spool_;
    std::string folder_;
    std::uint64_t maxBytes_;
    std::vector<File> files_;
    std::vector<std::size_t> indexFiles_; // for each of files_: its position in index_->files
};

} // namespace tarnwell
