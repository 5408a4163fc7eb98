#pragma once
// Where a registered sample's bytes come from when a song is packed: the file
// as registered, or (with the options on) a file of the same name with another
// extension, and an Ogg Vorbis stream encoded from any format FFmpeg reads.
#include "formats/OggVorbisInfo.h"
#include "formats/SampleRegistry.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell {

struct SampleOptions {
    // Encode samples that are not Ogg Vorbis but decode with FFmpeg.
    bool convertOtherFormats = false;
    float quality = 0.5f; // libvorbisenc VBR quality, -0.1 to 1
    // Look a missing file up by the same name with other extensions.
    bool findByOtherExtensions = false;

    bool operator==(const SampleOptions&) const = default;
};

// The extensions tried, in this order, for a registered path that does not exist.
inline constexpr const char* SampleFallbackExtensions[] = {".ogg", ".wav", ".mp3", ".flac", ".wma"};

// The file a sample path stands for: the path itself (case-insensitively,
// with "\" as a separator); when it does not exist and `findByOtherExtensions`
// is set, the same name with each fallback extension in turn.
std::optional<std::filesystem::path> FindSampleFile(const std::string& path, bool findByOtherExtensions);

// A registered sample's file as found, and the entry as it will be used:
// with the `path`, `name` and `type` of the file that the fallback found when
// the registered one is missing; the entry itself otherwise.
struct LocatedSample {
    std::filesystem::path file;
    TSample used;
};
std::optional<LocatedSample> LocateSample(const TSample& sample, bool findByOtherExtensions);

// Encodes a sound file that FFmpeg reads to Ogg Vorbis in memory, mono kept,
// more than two channels mixed down to stereo, at the file's own rate.
// nullopt when the file does not decode; `reason` then says why.
std::optional<std::vector<std::uint8_t>> ConvertToOggVorbis(const std::filesystem::path& path, float quality,
                                                            std::string* reason = nullptr);
// The same for a file's bytes in memory (FFmpeg then tells the format from
// the bytes alone, without a file name).
std::optional<std::vector<std::uint8_t>> ConvertToOggVorbis(const std::uint8_t* data, std::size_t size, float quality,
                                                            std::string* reason = nullptr);

// Loads a whole sample file into `data` (whose capacity is reused). false
// when the file cannot be opened, which makes the sample not valid; a file
// that opens but cannot be read throws tarnwell::Error.
bool LoadSampleFile(const std::filesystem::path& path, std::vector<std::uint8_t>& data);

// What became of one registered sample: packed as it is, converted to Ogg
// Vorbis and packed, left out because no file was found, left out because
// the file is not (or does not convert to) Ogg Vorbis.
enum class SampleOutcome { Packed, Converted, NotFound, Unsupported };

// The first step of preparing a sample, cheap enough to run far ahead of the
// packing: the file found for it and, when asked to measure from the file,
// the Ogg Vorbis stream of a file that is packed as it is when it holds one.
// Holds no sample data.
struct ProbedSample {
    TSample used; // the entry as used: the fallback file's path, name and type
    std::optional<std::filesystem::path> file;
    bool measured = false;
    std::optional<OggVorbisInfo> info; // when measured: nullopt for a file that is no Ogg Vorbis
};
ProbedSample ProbeSample(const TSample& sample, const SampleOptions& options, bool measureFromFile);

// What became of one registered sample.
struct PreparedSample {
    using Outcome = SampleOutcome;
    Outcome outcome = Outcome::NotFound;
    TSample used;                   // the entry as used: the fallback file's path, name and type
    std::vector<std::uint8_t> data; // the Ogg Vorbis bytes to pack
    OggVorbisInfo info;             // of `data`
    std::string reason;             // why a sample that exists was left out (conversion only)
    bool packed() const { return outcome == Outcome::Packed || outcome == Outcome::Converted; }
};

// The second step: loads the probed file into `buffer` (whose capacity is
// reused; it becomes the result's data), measures it unless the probe did,
// and (with the option) converts it. The one rule for both steps: a file
// that exists and holds Ogg Vorbis is packed as it is when its type is "OGG"
// or conversion is on; with conversion on, any other file FFmpeg decodes is
// converted. Throws tarnwell::Error when a file that exists cannot be read.
PreparedSample FinishSample(ProbedSample probed, const SampleOptions& options,
                            std::vector<std::uint8_t> buffer = {});

// Both steps at once, measuring from the loaded bytes.
PreparedSample PrepareSample(const TSample& sample, const SampleOptions& options);

// A sample whose file's bytes are already in memory (a file inside an
// archive): the same rule as FinishSample, with the same outcome, data and
// info as for a file of these bytes. `used` is the entry as used (its path,
// name and type are the file's; the path's extension tells FFmpeg the format
// as the file's name does). `bytes` becomes the result's data when packed as
// it is. Throws tarnwell::Error for bytes larger than 2 GB, as for a file.
PreparedSample PrepareSampleBytes(const TSample& used, std::vector<std::uint8_t> bytes, const SampleOptions& options);

} // namespace tarnwell
