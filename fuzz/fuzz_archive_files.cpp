// Any bytes as an archive (zip, 7z, rar, tar, compressed tars), held in
// memory: listed, its song folders found and every file of each read back.
// Each step either succeeds or stops with its own error, and no file reads
// past the size the archive declares for it.
#include "core/Error.h"
#include "library/ArchiveFiles.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader opens archives by their path: the bytes in a memory file.
    static const int fd = memfd_create("archive", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        const auto index = std::make_shared<const tarnwell::ArchiveIndex>(tarnwell::ListArchive(path));
        for (const std::string& folder : tarnwell::ArchiveSongFolders(*index)) {
            const tarnwell::ArchiveSongFiles song(index, folder, 1u << 20);
            std::vector<std::string> wanted;
            for (const auto& file : song.files())
                wanted.push_back(file.path);
            song.read(wanted, [&](std::size_t i, std::vector<std::uint8_t>& bytes) {
                if (song.files()[i].size != 0 && bytes.size() > song.files()[i].size)
                    std::abort();
            });
        }
    } catch (const tarnwell::Error&) {
    }
    return 0;
}
