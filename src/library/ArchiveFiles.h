#pragma once
// Songs inside archives (zip, 7z, rar, tar), read through libarchive without
// unpacking them to disk. Archives made on Japanese or Korean Windows store
// their names as CP932 or CP949 bytes; the names here are decoded to UTF-8 so
// that the files a chart names are found.
#include "core/SongFiles.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
    // How the names that are not UTF-8 were decoded: "UTF-8" when all are,
    // else "CP932" or "CP949".
    std::string nameEncoding = "UTF-8";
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

// One song folder inside an archive. Each read opens the archive anew, so
// several threads may read one archive at once.
class ArchiveSongFiles final : public SongFiles {
public:
    // `folder`: "" or "A/B" as ArchiveSongFolders gives it. `maxBytes`: the
    // most that one read of the song may unpack.
    ArchiveSongFiles(std::shared_ptr<const ArchiveIndex> index, std::string folder, std::uint64_t maxBytes);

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
    std::shared_ptr<const ArchiveIndex> index_;
    std::string folder_;
    std::uint64_t maxBytes_;
    std::vector<File> files_;
    std::vector<std::size_t> indexFiles_; // for each of files_: its position in index_->files
};

} // namespace tarnwell
