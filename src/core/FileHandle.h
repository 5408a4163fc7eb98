#pragma once
// A C stdio file that closes itself.
#include <cstdio>
#include <filesystem>
#include <memory>

namespace tarnwell {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

inline FileHandle OpenFile(const std::filesystem::path& path, const char* mode)
{
    return FileHandle(std::fopen(path.string().c_str(), mode));
}

} // namespace tarnwell
