#include "convert/SongPaths.h"

#include "bms/CalculationsUnit.h"
#include "convert/SampleSource.h"
#include "core/TextDetection.h"
#include "core/TextEncoding.h"

#include <algorithm>
#include <map>
#include <vector>

#include <system_error>

namespace tarnwell {

namespace {

// A text that names a path from the root or a drive ("/x", "\x", "C:x").
bool absoluteText(std::string_view text)
{
    if (text.empty())
        return false;
    if (text.front() == '/' || text.front() == '\\')
        return true;
    return text.size() >= 2 && text[1] == ':'; // a drive: "C:\..." or "C:..."
}

// The components of a chart's file text, "\" or "/" between them, without
// empty and "." ones.
std::vector<std::string> textComponents(std::string_view text)
{
    std::vector<std::string> components;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find_first_of("/\\", start), text.size());
        if (end > start && text.substr(start, end - start) != ".")
            components.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

// The components of a file text written in CP932, whose two-byte
// characters may end in the byte of "\" ("ソ" is 83 5C, "表" 95 5C): only a
// "\" or "/" that is no second byte separates them.
std::vector<std::string> shiftJisTextComponents(std::string_view text)
{
    std::vector<std::string> components;
    std::string component;
    const auto close = [&] {
        if (!component.empty() && component != ".")
            components.push_back(component);
        component.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '/' || byte == '\\') {
            close();
            continue;
        }
        component += text[i];
        if (IsCp932LeadByte(byte) && i + 1 < text.size())
            component += text[++i];
    }
    close();
    return components;
}

// A path with "/" between folders without the extension of its last
// component: up to its last dot, or the whole path when it has none.
std::string withoutExtension(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot);
}

// Folded name -> the smallest of the names that fold to it.
void keepSmallest(std::map<std::string, std::string>& folded, const std::string& key, const std::string& name)
{
    const auto [slot, inserted] = folded.try_emplace(key, name);
    if (!inserted && name < slot->second)
        slot->second = name;
}

} // namespace

SongFileFinder::SongFileFinder(const SongFiles& files)
    : files_(&files)
    , songFolder_(files.folderOnDisk())
{
    if (songFolder_)
        return;
    for (const SongFiles::File& file : files.files())
        for (const std::string* name : {&file.path, &file.rawPath}) {
            if (name->empty())
                continue;
            exactFiles_.try_emplace(*name, file.path);
            keepSmallest(foldedFiles_, UpperAscii(*name), file.path);
        }
}

SongFileFinder::SongFileFinder(std::filesystem::path songFolder)
    : ownFiles_(std::make_shared<const FolderSongFiles>(std::move(songFolder)))
    , files_(ownFiles_.get())
    , songFolder_(files_->folderOnDisk())
{
}

namespace {

std::string joinComponents(const std::vector<std::string>& components)
{
    std::string joined;
    for (const auto& component : components)
        joined += (joined.empty() ? "" : "/") + component;
    return joined;
}

} // namespace

SongFileLookup SongFileFinder::findInFiles(const std::vector<std::string>& components, bool byOtherExtensions) const
{
    SongFileLookup lookup;
    const std::vector<std::string> texts = FileTextReadings(joinComponents(components));
    const auto match = [&](const std::string& text) -> const std::string* {
        if (const auto exact = exactFiles_.find(text); exact != exactFiles_.end())
            return &exact->second;
        if (const auto folded = foldedFiles_.find(UpperAscii(text)); folded != foldedFiles_.end())
            return &folded->second;
        return nullptr;
    };
    const std::string* found = nullptr;
    for (const auto& text : texts)
        if ((found = match(text)))
            break;
    if (!found && byOtherExtensions)
        for (const auto& text : texts) {
            const std::string stem = withoutExtension(text);
            for (const char* extension : SampleFallbackExtensions)
                if ((found = match(stem + extension)))
                    break;
            if (found)
                break;
        }
    if (found) {
        lookup.outcome = SongFileLookup::Outcome::Found;
        lookup.path = *found;
        lookup.file = files_->location(*found);
    }
    return lookup;
}

const SongFileFinder::Listing& SongFileFinder::listing(const std::filesystem::path& folder)
{
    const auto [at, added] = listings_.try_emplace(folder);
    if (added) {
        std::error_code error;
        for (auto it = std::filesystem::directory_iterator(folder, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            const std::string name = it->path().filename().string();
            keepSmallest(at->second, UpperAscii(name), name);
        }
    }
    return at->second;
}

std::optional<std::string> SongFileFinder::entry(const std::filesystem::path& folder, const std::string& name)
{
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(folder / name, error)))
        return name;
    const Listing& names = listing(folder);
    const auto found = names.find(UpperAscii(name));
    if (found == names.end())
        return std::nullopt;
    return found->second;
}

SongFileLookup SongFileFinder::findOnDisk(const std::vector<std::string>& components, bool byOtherExtensions)
{
    SongFileLookup lookup;
    std::filesystem::path folder = *songFolder_;
    std::string path; // relative to the song's folder
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const auto next = entry(folder, components[i]);
        if (!next)
            return lookup;
        folder /= *next;
        path += *next + "/";
    }
    const std::string& name = components.back();
    std::error_code error;
    const auto isFile = [&](const std::optional<std::string>& found) {
        return found && std::filesystem::is_regular_file(folder / *found, error);
    };
    auto file = entry(folder, name);
    if (!isFile(file) && byOtherExtensions) {
        const std::string stem = withoutExtension(name);
        file.reset();
        for (const char* extension : SampleFallbackExtensions) {
            auto candidate = entry(folder, stem + extension);
            if (isFile(candidate)) {
                file = std::move(candidate);
                break;
            }
        }
    }
    if (!isFile(file))
        return lookup;
    if (!LiesInsideFolder(*songFolder_, folder / *file)) {
        lookup.outcome = SongFileLookup::Outcome::Refused;
        return lookup;
    }
    lookup.outcome = SongFileLookup::Outcome::Found;
    lookup.file = folder / *file;
    lookup.path = path + *file;
    return lookup;
}

SongFileLookup SongFileFinder::find(std::string_view text, bool byOtherExtensions)
{
    SongFileLookup lookup;
    // A text that is not UTF-8 is split as CP932 first, then byte by byte
    // (CP949's second bytes are never those of "\" or "/"). On disk, where
    // the names may have been decoded when the song was unpacked, its
    // readings in UTF-8 follow (an archive's files are matched in them).
    std::vector<std::vector<std::string>> splits{textComponents(text)};
    if (!IsValidUtf8(text)) {
        if (std::vector<std::string> shiftJis = shiftJisTextComponents(text); shiftJis != splits.front())
            splits.insert(splits.begin(), std::move(shiftJis));
        if (songFolder_) {
            const std::vector<std::string> readings = FileTextReadings(text);
            for (std::size_t r = 1; r < readings.size(); ++r)
                splits.push_back(textComponents(readings[r]));
        }
    }
    const auto leadsUp = [](const std::vector<std::string>& components) {
        return std::find(components.begin(), components.end(), "..") != components.end();
    };
    if (absoluteText(text) || std::any_of(splits.begin(), splits.end(), leadsUp)) {
        lookup.outcome = SongFileLookup::Outcome::Refused;
        return lookup;
    }
    for (const std::vector<std::string>& components : splits) {
        if (components.empty())
            continue;
        lookup = songFolder_ ? findOnDisk(components, byOtherExtensions) : findInFiles(components, byOtherExtensions);
        if (lookup.outcome != SongFileLookup::Outcome::Missing)
            return lookup;
    }
    return lookup;
}

SongFileLookup FindSongFile(const std::filesystem::path& songFolder, std::string_view text, bool byOtherExtensions)
{
    return SongFileFinder(songFolder).find(text, byOtherExtensions);
}

int NextFreeSongId(const std::filesystem::path& outputFolder, int first)
{
    std::error_code error;
    for (int id = first;; ++id)
        if (!std::filesystem::exists(outputFolder / ("o2ma" + std::to_string(id) + ".ojn"), error))
            return id;
}

} // namespace tarnwell
