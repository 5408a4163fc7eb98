#include "core/SongFiles.h"

#include "core/Error.h"
#include "core/PathLookup.h"
#include "core/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

namespace tarnwell {

std::vector<std::uint8_t> SongFiles::readFile(const std::string& path) const
{
    std::optional<std::vector<std::uint8_t>> bytes;
    read({path}, [&](std::size_t, std::vector<std::uint8_t>& data) { bytes = std::move(data); });
    if (!bytes)
        throw Error("\"" + path + "\" is not a file of " + describe() + ".");
    return std::move(*bytes);
}

FolderSongFiles::FolderSongFiles(std::filesystem::path folder)
    : folder_(std::move(folder))
{
}

void FolderSongFiles::list() const
{
    namespace fs = std::filesystem;
    std::call_once(listed_, [this] {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(folder_, fs::directory_options::skip_permission_denied, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::error_code entryError;
            if (!it->is_regular_file(entryError))
                continue;
            const std::string path = it->path().lexically_relative(folder_).generic_string();
            if (it->is_symlink(entryError) && !LiesInsideFolder(folder_, it->path())) {
                linksLeadingOut_.push_back(path);
                continue;
            }
            File file;
            file.path = path;
            file.size = it->file_size(entryError);
            files_.push_back(std::move(file));
        }
        std::sort(files_.begin(), files_.end(), [](const File& a, const File& b) { return a.path < b.path; });
        std::sort(linksLeadingOut_.begin(), linksLeadingOut_.end());
    });
}

const std::vector<SongFiles::File>& FolderSongFiles::files() const
{
    list();
    return files_;
}

std::vector<std::string> FolderSongFiles::linksLeadingOut() const
{
    list();
    return linksLeadingOut_;
}

std::string FolderSongFiles::describe() const
{
    return folder_.string();
}

std::filesystem::path FolderSongFiles::location(const std::string& path) const
{
    return folder_ / std::filesystem::path(path);
}

void FolderSongFiles::read(const std::vector<std::string>& wanted,
                           const std::function<void(std::size_t, std::vector<std::uint8_t>&)>& each,
                           std::stop_token stop) const
{
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (stop.stop_requested())
            return;
        const std::filesystem::path file = location(wanted[i]);
        std::error_code error;
        if (wanted[i].empty() || !std::filesystem::is_regular_file(file, error))
            continue;
        std::vector<std::uint8_t> bytes;
        int failure = 0;
        switch (ReadFileBytes(file, bytes, failure)) {
        case FileReadOutcome::Read:
            each(i, bytes);
            break;
        case FileReadOutcome::CannotOpen:
            break; // as a file that is not there
        case FileReadOutcome::CannotRead:
        case FileReadOutcome::TooLarge:
            throw Error("Cannot read \"" + file.string() + "\".");
        }
    }
}

} // namespace tarnwell
