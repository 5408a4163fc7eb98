#pragma once
// Test helpers: temporary folders, whole-file reading and writing, a limit
// on the size of written files, and real sample files generated in the test.
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwell::test {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void writeText(const std::filesystem::path& path, const std::string& text);
// The names of the entries of `folder`, sorted.
std::vector<std::string> fileNames(const std::filesystem::path& folder);

// Makes every write past `bytes` fail in this process while it lives, as a
// full disk would; works for root too, where a read-only folder does not.
// The limit passes on to child processes and programs they start.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// An Ogg Vorbis file (libvorbisenc) of `frames` frames of a sine tone at
// `rate` Hz with `channels` channels; frames == 0 gives a stream with headers
// and no audio.
void makeOggVorbis(const std::filesystem::path& path, int channels, long frames,
                   int rate = 44100, float quality = 0.1f);

// A 16-bit PCM WAV file of a sine tone.
void makeWav(const std::filesystem::path& path, int channels, long frames, int rate = 44100);
// The 44-byte header of a 16-bit PCM WAV file of `frames` frames.
std::vector<std::uint8_t> wavHeader(int channels, long frames, int rate);

// Paths of the source tree: the demo song, the real-world chart corpus.
std::filesystem::path sourceDir();
std::filesystem::path demoDir();
std::filesystem::path corpusDir(); // $TARNWELL_CORPUS_DIR, else ../shared/corpus beside the project; may not exist

} // namespace tarnwell::test
