#pragma once
// The files of one song when they do not lie in a folder on disk: a song
// folder inside an archive. The planning and the conversion of a song read
// through this instead of the file system. Paths are relative to the song's
// folder, with "/" between folders, as UTF-8.
#include <cstdint>
#include <functional>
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
};

} // namespace tarnwell
