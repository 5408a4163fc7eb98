#include "formats/M30Writer.h"

#include "core/Error.h"
#include "core/PathLookup.h"
#include "core/ReplacingFile.h"
#include "formats/OggVorbisInfo.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace tarnwell {

namespace {

constexpr std::uint8_t NamiKey[4] = {0x6E, 0x61, 0x6D, 0x69};

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

[[noreturn]] void failLoading(const std::filesystem::path& path, int error)
{
    throw Error("Cannot read the sample \"" + path.string() + "\": " + std::strerror(error));
}

// Loads the whole file into `data` (whose capacity is reused from sample to
// sample). false when the file cannot be opened, which makes the sample not
// valid; a file that opens but cannot be read stops the container.
bool loadSample(const std::filesystem::path& path, std::vector<std::uint8_t>& data)
{
    FileHandle file(std::fopen(path.string().c_str(), "rb"), &std::fclose);
    if (!file)
        return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        failLoading(path, errno);
    const long length = std::ftell(file.get());
    if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        failLoading(path, errno);
    if (static_cast<unsigned long>(length) > 0x7FFFFFFFul)
        throw Error("The sample \"" + path.string() + "\" is larger than 2 GB.");
    data.resize(static_cast<std::size_t>(length));
    if (length != 0 && std::fread(data.data(), 1, data.size(), file.get()) != data.size())
        failLoading(path, std::ferror(file.get()) ? errno : EIO);
    return true;
}

void copyName(char (&field)[32], const std::string& name)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field - 1));
}

} // namespace

void ScrambleM30Nami(std::uint8_t* data, std::size_t size)
{
    std::uint32_t key;
    std::memcpy(&key, NamiKey, 4);
    const std::size_t whole = size / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        std::uint32_t group;
        std::memcpy(&group, data + i, 4);
        group ^= key;
        std::memcpy(data + i, &group, 4);
    }
}

void WriteM30(const std::string& outputFolder, const std::string& songIdText, int scrambleIndex,
              const SampleRegistry& samples, const std::function<void()>& onSamplePacked)
{
    M30Header header{};
    std::memcpy(header.signature, "M30", 4);
    header.version = M30Version;
    header.encryption = scrambleIndex != 0 ? M30ScrambledNami : M30Plain;
    header.sampleCount = 0;
    header.dataOffset = static_cast<std::int32_t>(sizeof(M30Header));
    header.payloadSize = 0;
    header.reserved = 0;
    const bool scramble = header.encryption == M30ScrambledNami;

    ReplacingFile out(outputFolder + "/o2ma" + songIdText + ".ojm");
    out.write(layoutBytes(header), sizeof header);

    std::int32_t sampleCount = 0;
    std::uint64_t payloadSize = 0;
    std::vector<std::uint8_t> data;
    for (const TSample& sample : samples) {
        if (sample.type != "OGG")
            continue;
        const auto file = FindExistingFile(sample.path);
        if (!file || !loadSample(*file, data))
            continue;
        const auto info = MeasureOggVorbis(data.data(), data.size());
        if (!info)
            continue;
        // Every offset and size of the container is a signed 32-bit field.
        if (sizeof(M30Header) + payloadSize + sizeof(M30SampleHeader) + data.size() > 0x7FFFFFFFull)
            throw Error("The samples do not fit into one OJM file (2 GB at most).");
        if (scramble)
            ScrambleM30Nami(data.data(), data.size());

        M30SampleHeader record{};
        copyName(record.name, sample.name);
        record.size = static_cast<std::int32_t>(data.size());
        record.sampleKind = 5;
        record.sampleSubKind = 2;
        record.sampleFlag = 1;
        record.reference = sample.id - 1;
        const auto frames = static_cast<std::uint32_t>(info->totalFrames);
        record.decodedBytes = static_cast<std::int32_t>(
            frames * static_cast<std::uint32_t>(info->channels) * 2u);
        out.write(layoutBytes(record), sizeof record);
        out.write(data.data(), data.size());

        ++sampleCount;
        payloadSize += sizeof record + data.size();
        if (onSamplePacked)
            onSamplePacked();
    }

    header.sampleCount = sampleCount;
    header.payloadSize = static_cast<std::int32_t>(payloadSize);
    out.seek(0);
    out.write(layoutBytes(header), sizeof header);
    out.commit();
}

} // namespace tarnwell
