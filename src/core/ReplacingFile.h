#pragma once
// Output files are replaced safely: the new content goes to a temporary file
// in the target's folder and is renamed over the target only when complete.
// A failure (or destruction without commit) leaves any earlier file of the
// target's name untouched and nothing new behind.
//
// On Linux the temporary file is unnamed (O_TMPFILE), so a killed process
// leaves nothing behind either; it gets a name only when complete, for the
// moment between linking it into the folder and the rename. Elsewhere, and on
// file systems that refuse unnamed files, it is ".<name>.<pid>.<n>.tmp". The
// first replacement of a target in a folder in a process removes the
// temporary files of that target name whose process is gone.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tarnwell {

// How far commit() makes sure a replacement survives a power loss.
enum class Durability {
    // The data reaches the disk before the rename, the folder entry after it:
    // after a crash the target holds the earlier file or the whole new one.
    Flush,
    // The data reaches the disk before the rename; the caller flushes the
    // folder once after writing several files into it (FlushFolder).
    FlushDataOnly,
    // Neither: the system writes the file back when it pleases. For scratch
    // files and for measuring what the flush costs.
    NoFlush,
};

class ReplacingFile {
public:
    // Creates the temporary file; throws tarnwell::Error when it cannot.
    explicit ReplacingFile(std::filesystem::path target, Durability durability = Durability::Flush);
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
    // Discards the file and throws "<what> \"<target>\": <errno's reason>".
    [[noreturn]] void discardAndFail(const char* what);
    void checkOpen() const;

    std::filesystem::path target_;
    Durability durability_;
    std::filesystem::path temporary_; // empty while the file has no name
    std::FILE* file_ = nullptr;
    std::uint64_t bytesWritten_ = 0;
    std::uint64_t pauseAtBytes_ = 0;  // test hook; 0: none
};

// Makes the entries of `folder` (new names, renames) reach the disk; throws
// tarnwell::Error when the file system reports a failure.
void FlushFolder(const std::filesystem::path& folder);

} // namespace tarnwell
