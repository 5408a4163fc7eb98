/*
 * Splits chart path texts into folder and file name, and finds the file a Windows-style path names
 * on a case-sensitive system. FindExistingFile tries the path as written first, then turns "\"
 * into "/", splits it on "/" and asks matchInFolder for each component inside the folder found so
 * far, starting from "/" or ".". LiesInsideFolder compares canonical paths element by element.
 */
#include "core/PathLookup.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace tarnwell {

namespace fs = std::filesystem;

namespace {

bool isDriveColon(std::string_view path, std::size_t i)
{
    // A colon is a drive colon only at index 1 after a letter, so "C:x" has the folder part "C:"
    // while "ab:c" has none.
    if (i != 1 || path[1] != ':')
        return false;
    const char c = path[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char foldCase(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldCase(a[i]) != foldCase(b[i]))
            return false;
    return true;
}

bool isRegularFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The entry of `folder` whose name equals `component` ignoring case.
std::optional<fs::path> matchInFolder(const fs::path& folder, const std::string& component)
{
    std::error_code ec;
    const fs::path exact = folder / component;
    // symlink_status makes a link with a missing target still count as the exact entry, and an
    // exact entry wins without listing the folder.
    if (fs::exists(fs::symlink_status(exact, ec)))
        return exact;
    std::optional<std::string> best;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Among entries equal ignoring case the smallest name wins: "ab.WAV" and "AB.wav" give
        // "AB.wav", since 'A' sorts before 'a'.
        if (equalIgnoringCase(name, component) && (!best || name < *best))
            best = std::move(name);
    }
    if (!best)
        return std::nullopt;
    return folder / *best;
}

} // namespace

std::string_view FolderPart(std::string_view path)
{
    // Scanning backward makes the last separator win: "a\b/c.wav" gives "a\b/".
    for (std::size_t i = path.size(); i-- > 0;) {
        if (path[i] == '\\' || path[i] == '/' || isDriveColon(path, i))
            return path.substr(0, i + 1);
    }
    return {};
}

std::string_view FileNamePart(std::string_view path)
{
    return path.substr(FolderPart(path).size());
}

std::optional<fs::path> FindExistingFile(const fs::path& path)
{
    if (path.empty())
        return std::nullopt;
    if (isRegularFile(path))
        return path;

    std::string text = path.string();
    for (char& c : text)
        if (c == '\\')
            c = '/';

    std::vector<std::string> components;
    fs::path current;
    std::size_t start = 0;
    if (text.front() == '/') {
        current = "/";
        start = 1;
    } else {
        current = ".";
    }
    // The loop runs once more after the last '/' (start may equal the size), and the empty pieces
    // from "//" or a trailing '/' are dropped.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (end > start)
            components.emplace_back(text, start, end - start);
        start = end + 1;
    }
    if (components.empty())
        return std::nullopt;

    for (const std::string& component : components) {
        if (component == "." || component == "..") {
            current /= component;
            continue;
        }
        auto next = matchInFolder(current, component);
        if (!next)
            return std::nullopt;
        current = std::move(*next);
    }
    if (!isRegularFile(current))
        return std::nullopt;
    // Keep a relative path relative, as it was given.
    if (text.front() != '/')
        current = current.lexically_normal();
    return current;
}

bool LiesInsideFolder(const std::filesystem::path& folder, const std::filesystem::path& file)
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
    // Each element of the canonical folder must equal the file's element at the same place; the
    // return then asks for at least one element more, so the folder itself does not lie inside
    // itself.
    for (; r != root.end(); ++r, ++f)
        if (f == real.end() || *r != *f)
            return false;
    return f != real.end();
}

} // namespace tarnwell
