#pragma once
// Sample paths come from charts written on Windows: "\" separates folders and
// letter case does not matter there, while charts upper-case every file text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwell {

// The folder part of a path text: everything up to and including its last
// "\" or "/", or its drive colon ("C:"), whichever comes last; empty when the
// text names no folder.
std::string_view FolderPart(std::string_view path);
// The rest after FolderPart.
std::string_view FileNamePart(std::string_view path);

// The regular file that `path` names. A path that names a regular file as
// written is returned unchanged (one status query, so this is cheap for the
// common case). Otherwise "\" counts as a folder separator and every
// component is matched against its folder's listing ignoring the case of
// a-z; when several entries match, an exact match wins, then the
// lexicographically smallest name. nullopt when nothing matches.
std::optional<std::filesystem::path> FindExistingFile(const std::filesystem::path& path);

// Whether `file`, with every symbolic link resolved, lies inside `folder`:
// a song's files that lead out of its folder are not read.
bool LiesInsideFolder(const std::filesystem::path& folder, const std::filesystem::path& file);

} // namespace tarnwell
