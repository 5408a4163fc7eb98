#include "convert/SongPaths.h"

#include "convert/SampleSource.h"

#include <system_error>

namespace tarnwell {

namespace {

bool refusedText(std::string_view text)
{
    if (text.empty())
        return false;
    if (text.front() == '/' || text.front() == '\\')
        return true;
    if (text.size() >= 2 && text[1] == ':')
        return true; // a drive: "C:\..." or "C:..."
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = text.size();
        if (text.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// Whether `file`, with every symbolic link resolved, lies inside `folder`.
bool insideFolder(const std::filesystem::path& folder, const std::filesystem::path& file)
{
    std::error_code error;
    const auto root = std::filesystem::canonical(folder, error);
    if (error)
        return false;
    const auto real = std::filesystem::canonical(file, error);
    if (error)
        return false;
    auto r = root.begin();
    auto f = real.begin();
    for (; r != root.end(); ++r, ++f)
        if (f == real.end() || *r != *f)
            return false;
    return f != real.end();
}

} // namespace

SongFileLookup FindSongFile(const std::filesystem::path& songFolder, std::string_view text, bool byOtherExtensions)
{
    SongFileLookup lookup;
    if (refusedText(text)) {
        lookup.outcome = SongFileLookup::Outcome::Refused;
        return lookup;
    }
    std::string joined = songFolder.string();
    if (!joined.empty() && joined.back() != '/')
        joined += '/';
    joined.append(text);
    const auto found = FindSampleFile(joined, byOtherExtensions);
    if (!found)
        return lookup;
    if (!insideFolder(songFolder, *found)) {
        lookup.outcome = SongFileLookup::Outcome::Refused;
        return lookup;
    }
    lookup.outcome = SongFileLookup::Outcome::Found;
    lookup.file = *found;
    return lookup;
}

int NextFreeSongId(const std::filesystem::path& outputFolder, int first)
{
    std::error_code error;
    for (int id = first;; ++id)
        if (!std::filesystem::exists(outputFolder / ("o2ma" + std::to_string(id) + ".ojn"), error))
            return id;
}

} // namespace tarnwell
