#pragma once
// Test helpers: temporary folders, whole-file reading and writing, and real
// sample files generated in the test.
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

// An Ogg Vorbis file (libvorbisenc) of `frames` frames of a sine tone at
// `rate` Hz with `channels` channels; frames == 0 gives a stream with headers
// and no audio.
void makeOggVorbis(const std::filesystem::path& path, int channels, long frames,
                   int rate = 44100, float quality = 0.1f);

// A 16-bit PCM WAV file of a sine tone.
void makeWav(const std::filesystem::path& path, int channels, long frames, int rate = 44100);

// Paths of the source tree: the demo song, the real-world chart corpus.
std::filesystem::path sourceDir();
std::filesystem::path demoDir();
std::filesystem::path corpusDir(); // ../shared/corpus beside the project; may not exist

} // namespace tarnwell::test
