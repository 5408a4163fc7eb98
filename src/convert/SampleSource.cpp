#include "convert/SampleSource.h"

#include "audio/FFmpegIn.h"
#include "core/Error.h"
#include "core/PathLookup.h"
#include "core/WholeFile.h"
#include "audio/OggVorbisEncoder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tarnwell {

namespace {

// The registered path without its extension: the text up to the last dot of
// its file name, or the whole text when the file name has none.
std::string withoutExtension(const std::string& path)
{
    const std::size_t nameStart = FolderPart(path).size();
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return path;
    return path.substr(0, dot);
}

// The largest sample a container holds: its sizes are signed 32-bit.
constexpr std::uint64_t MaxSampleSize = 0x7FFFFFFFu;

[[noreturn]] void throwTooLarge(const std::string& name)
{
    throw Error("The sample \"" + name + "\" is larger than 2 GB.");
}

} // namespace

bool LoadSampleFile(const std::filesystem::path& path, std::vector<std::uint8_t>& data)
{
    int error = 0;
    switch (ReadFileBytes(path, data, error, MaxSampleSize)) {
    case FileReadOutcome::Read:
        return true;
    case FileReadOutcome::CannotOpen:
        return false;
    case FileReadOutcome::TooLarge:
        throwTooLarge(path.string());
    case FileReadOutcome::CannotRead:
        break;
    }
    throw Error("Cannot read the sample \"" + path.string() + "\": " + std::strerror(error));
}

namespace {

// The file a sample path stands for; `byOtherExtension` tells whether the
// registered path was missed and a fallback extension found it.
std::optional<std::filesystem::path> findSample(const std::string& path, bool findByOtherExtensions,
                                                bool& byOtherExtension)
{
    byOtherExtension = false;
    if (auto found = FindExistingFile(path))
        return found;
    if (!findByOtherExtensions)
        return std::nullopt;
    // The registered path was just missed: only the other extensions are left.
    const std::string stem = withoutExtension(path);
    for (const char* extension : SampleFallbackExtensions) {
        if (auto found = FindExistingFile(stem + extension)) {
            byOtherExtension = true;
            return found;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> FindSampleFile(const std::string& path, bool findByOtherExtensions)
{
    bool byOtherExtension = false;
    return findSample(path, findByOtherExtensions, byOtherExtension);
}

std::optional<LocatedSample> LocateSample(const TSample& sample, bool findByOtherExtensions)
{
    bool byOtherExtension = false;
    auto found = findSample(sample.path, findByOtherExtensions, byOtherExtension);
    if (!found)
        return std::nullopt;
    LocatedSample located{*found, sample};
    if (byOtherExtension)
        located.used.setPath(found->string());
    return located;
}

namespace {

// Encodes what `input` (a file or bytes set on it) decodes.
std::optional<std::vector<std::uint8_t>> encodeToOggVorbis(FFmpegIn& input, float quality, std::string* reason)
{
    auto fail = [&](const char* why) -> std::optional<std::vector<std::uint8_t>> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };

    if (!input.valid())
        return fail("it is no sound file that can be decoded");
    const int channels = input.channels();
    const int rate = input.sampleRate();
    std::unique_ptr<OggVorbisEncoder> encoder;
    try {
        encoder = std::make_unique<OggVorbisEncoder>(channels, rate, quality);
    } catch (const Error&) {
        return fail("its sample rate or channel count cannot be encoded");
    }

    constexpr long Chunk = 4096;
    std::vector<std::int16_t> pcm(std::size_t(Chunk) * std::size_t(channels));
    std::vector<float> samples(pcm.size());
    std::int64_t total = 0;
    for (;;) {
        const long frames = input.read(pcm.data(), Chunk);
        if (frames < 0)
            return fail("its sound data does not decode");
        if (frames == 0)
            break;
        total += frames;
        const std::size_t count = std::size_t(frames) * std::size_t(channels);
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = float(pcm[i]) * (1.0f / 32768.0f);
        encoder->write(samples.data(), frames);
    }
    // An empty stream would be packed with a decoded size of -1 frames.
    if (total == 0)
        return fail("it holds no sound");
    return encoder->finish();
}

// Bytes of a file named `name`: the name tells FFmpeg the format as the
// file's own name would, so the bytes convert as the file does.
std::optional<std::vector<std::uint8_t>> convertBytes(const std::uint8_t* data, std::size_t size,
                                                      const std::filesystem::path& name, float quality,
                                                      std::string* reason)
{
    FFmpegIn input;
    input.setData(data, size, name);
    return encodeToOggVorbis(input, quality, reason);
}

} // namespace

std::optional<std::vector<std::uint8_t>> ConvertToOggVorbis(const std::filesystem::path& path, float quality,
                                                            std::string* reason)
{
    FFmpegIn input;
    input.setFileName(path);
    return encodeToOggVorbis(input, quality, reason);
}

std::optional<std::vector<std::uint8_t>> ConvertToOggVorbis(const std::uint8_t* data, std::size_t size,
                                                            float quality, std::string* reason)
{
    return convertBytes(data, size, {}, quality, reason);
}

namespace {

// Without conversion only files of type "OGG" can be packed; with it, any
// file that holds Ogg Vorbis is packed as it is.
bool packedAsItIsWhenOggVorbis(const TSample& used, const SampleOptions& options)
{
    return used.type == "OGG" || options.convertOtherFormats;
}

} // namespace

ProbedSample ProbeSample(const TSample& sample, const SampleOptions& options, bool measureFromFile)
{
    ProbedSample probed;
    auto located = LocateSample(sample, options.findByOtherExtensions);
    if (!located) {
        probed.used = sample;
        return probed;
    }
    probed.file = std::move(located->file);
    probed.used = std::move(located->used);
    if (measureFromFile && packedAsItIsWhenOggVorbis(probed.used, options)) {
        probed.measured = true;
        probed.info = MeasureOggVorbisFile(*probed.file);
    }
    return probed;
}

namespace {

// The one rule for a sample whose file was found, wherever its bytes are.
// `load` puts the file's bytes into `data` (false when the file cannot be
// opened); `convert` encodes the file (from `data` when it was loaded).
// `measuredInfo` is the probe's measure when `measured`.
template <class Load, class Convert>
void prepareFound(PreparedSample& prepared, const SampleOptions& options, bool measured,
                  const std::optional<OggVorbisInfo>& measuredInfo, Load load, Convert convert)
{
    prepared.outcome = PreparedSample::Outcome::Unsupported;
    // A file measured ahead as no Ogg Vorbis is not loaded at all.
    if (packedAsItIsWhenOggVorbis(prepared.used, options) && (!measured || measuredInfo)) {
        if (!load(prepared.data))
            return;
        auto info = measured ? measuredInfo : MeasureOggVorbis(prepared.data.data(), prepared.data.size());
        if (info) {
            prepared.outcome = PreparedSample::Outcome::Packed;
            prepared.info = *info;
            return;
        }
    }
    if (!options.convertOtherFormats) {
        // Left out: the buffer keeps its capacity for the caller's reuse.
        prepared.data.clear();
        return;
    }

    auto encoded = convert(prepared.data, &prepared.reason);
    prepared.data.clear();
    if (!encoded)
        return;
    auto info = MeasureOggVorbis(encoded->data(), encoded->size());
    if (!info) {
        prepared.reason = "its encoded stream does not open as Ogg Vorbis";
        return;
    }
    prepared.outcome = PreparedSample::Outcome::Converted;
    prepared.data = std::move(*encoded);
    prepared.info = *info;
}

// Prepared samples wait for their turn: one left out holds no memory.
PreparedSample releasedUnlessPacked(PreparedSample prepared)
{
    if (!prepared.packed())
        prepared.data.shrink_to_fit();
    return prepared;
}

} // namespace

PreparedSample FinishSample(ProbedSample probed, const SampleOptions& options, std::vector<std::uint8_t> buffer)
{
    PreparedSample prepared;
    prepared.used = std::move(probed.used);
    prepared.data = std::move(buffer);
    prepared.data.clear();
    if (!probed.file)
        return prepared; // NotFound
    const std::filesystem::path& file = *probed.file;
    bool loaded = false;
    prepareFound(
        prepared, options, probed.measured, probed.info,
        [&](std::vector<std::uint8_t>& data) { return loaded = LoadSampleFile(file, data); },
        [&](std::vector<std::uint8_t>& data, std::string* reason) {
            // Loaded bytes are decoded where they are, as bytes from an
            // archive are, rather than read from the file a second time.
            if (loaded)
                return convertBytes(data.data(), data.size(), file.filename(), options.quality, reason);
            return ConvertToOggVorbis(file, options.quality, reason);
        });
    return prepared;
}

PreparedSample PrepareSample(const TSample& sample, const SampleOptions& options)
{
    return releasedUnlessPacked(FinishSample(ProbeSample(sample, options, false), options));
}

PreparedSample PrepareSampleBytes(const TSample& used, std::vector<std::uint8_t> bytes, const SampleOptions& options)
{
    if (bytes.size() > MaxSampleSize)
        throwTooLarge(used.path);
    PreparedSample prepared;
    prepared.used = used;
    // The bytes wait in the result's data: packed as they are, or read by the
    // decoder before they are let go.
    prepared.data = std::move(bytes);
    const std::filesystem::path name = std::filesystem::path(used.path).filename();
    prepareFound(
        prepared, options, false, std::nullopt, [](std::vector<std::uint8_t>&) { return true; },
        [&](std::vector<std::uint8_t>& data, std::string* reason) {
            return convertBytes(data.data(), data.size(), name, options.quality, reason);
        });
    return releasedUnlessPacked(std::move(prepared));
}

} // namespace tarnwell
