#pragma once
// Output files are replaced safely: the new content goes to a temporary file
// in the target's folder and is renamed over the target only when complete.
// A failure (or destruction without commit) removes the temporary file and
// leaves any earlier file of the target's name untouched.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tarnwell {

class ReplacingFile {
public:
    // Creates the temporary file; throws tarnwell::Error when it cannot.
    explicit ReplacingFile(std::filesystem::path target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Each throws tarnwell::Error on failure.
    void write(const void* data, std::size_t size);
    void seek(std::uint64_t offset);
    // Flushes, closes and renames over the target.
    void commit();

    const std::filesystem::path& target() const { return target_; }

private:
    void discard() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::FILE* file_ = nullptr;
};

} // namespace tarnwell
