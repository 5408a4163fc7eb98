#pragma once
// The files of one song: a song folder on disk (FolderSongFiles) or a song
// folder inside an archive (library/ArchiveFiles.h). The planning, the hash
// and the packing of a song read through this, whatever holds the song.
// Paths are relative to the song's folder, with "/" between folders: UTF-8
// inside an archive, the file system's own bytes on disk.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace tarnwell {

class SongFiles {
public:
    struct File {
        std::string path;    // UTF-8, relative to the song's folder
        std::string rawPath; // the name's bytes as the source stores them, when they differ from `path`
        std::uint64_t size = 0; // as the source declares it
    };

    virtual ~SongFiles() = default;

    // Every regular file of the song, at any depth below its folder.
    virtual const std::vector<File>& files() const = 0;
    // Where the song comes from, for messages: "Pack.zip/Song A".
    virtual std::string describe() const = 0;
    // Reads the files named in `wanted` (paths of files()) in one pass over
    // the source, in the source's own order: `each` gets the index into
    // `wanted` and the file's whole bytes (it may take them). A path that is
    // not a file of the song is skipped. Throws tarnwell::Error when the
    // source cannot be read (a damaged or encrypted archive) or unpacks to
    // more than it declared; stops early when `stop` is requested.
    virtual void read(const std::vector<std::string>& wanted,
                      const std::function<void(std::size_t, std::vector<std::uint8_t>&)>& each,
                      std::stop_token stop = {}) const = 0;

    // One file's bytes; throws tarnwell::Error when it is not a file of the song.
    std::vector<std::uint8_t> readFile(const std::string& path) const;

    // The folder on disk that holds the song, when it lies in one: its files
    // are then found as the file system finds them (links, letter case).
    virtual const std::filesystem::path* folderOnDisk() const { return nullptr; }
    // How a conversion and its messages name a file of the song: on disk its
    // path there (the folder's path joined with `path`), inside an archive
    // `path` itself.
    virtual std::filesystem::path location(const std::string& path) const { return path; }
    // Files that are links leading out of the song, left out of files().
    virtual std::vector<std::string> linksLeadingOut() const { return {}; }
};

// A song folder on disk.
class FolderSongFiles final : public SongFiles {
public:
    explicit FolderSongFiles(std::filesystem::path folder);

    // Every regular file below the folder (links to files count, links to
    // folders are not followed), listed once on the first call.
    const std::vector<File>& files() const override;
    // The folder's path as given.
    std::string describe() const override;
    // Reads each wanted file, in the order of `wanted`; a path that names
    // no regular file of the folder, or one that does not open, is skipped.
    // Throws tarnwell::Error "Cannot read \"PATH\"." (PATH as location()
    // gives it) when reading an opened file fails.
    void read(const std::vector<std::string>& wanted,
              const std::function<void(std::size_t, std::vector<std::uint8_t>&)>& each,
              std::stop_token stop = {}) const override;
    const std::filesystem::path* folderOnDisk() const override { return &folder_; }
    std::filesystem::path location(const std::string& path) const override;
    // Files of the folder that are symbolic links leading out of it (paths as
    // in files()): they are not among files(), as nothing of a song is read
    // from outside its folder.
    std::vector<std::string> linksLeadingOut() const override;

private:
    void list() const;

    std::filesystem::path folder_;
    mutable std::once_flag listed_;
    mutable std::vector<File> files_;
    mutable std::vector<std::string> linksLeadingOut_;
};

} // namespace tarnwell
