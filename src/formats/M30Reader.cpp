#include "formats/M30Reader.h"

#include "core/Error.h"
#include "core/LittleEndian.h"
#include "core/WholeFile.h"
#include "formats/M30Writer.h"
#include "formats/OggVorbisInfo.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tarnwell {

namespace {

constexpr std::size_t HeaderSize = sizeof(M30Header);
constexpr std::size_t RecordHeaderSize = sizeof(M30SampleHeader);

} // namespace

M30File ParseM30(std::span<const std::uint8_t> bytes, const std::string& name)
{
    const std::string prefix = "\"" + name + "\" is not an M30 sample file: ";
    if (bytes.size() < HeaderSize)
        throw Error(prefix + "it is shorter than the 28-byte header.");
    if (std::memcmp(bytes.data(), "M30", 4) != 0)
        throw Error(prefix + "the signature \"M30\" is missing.");
    M30Header header;
    std::memcpy(&header, bytes.data(), sizeof header);
    M30File file;
    file.fileSize = bytes.size();
    file.version = header.version;
    file.encryption = header.encryption;
    file.sampleCount = header.sampleCount;
    file.dataOffset = header.dataOffset;
    file.payloadSize = header.payloadSize;
    file.reserved = header.reserved;
    if (file.dataOffset < static_cast<std::int32_t>(HeaderSize)
        || static_cast<std::uint64_t>(file.dataOffset) > bytes.size())
        throw Error(prefix + "its data offset lies outside the file.");

    std::size_t pos = static_cast<std::size_t>(file.dataOffset);
    for (std::int32_t i = 0; i < file.sampleCount; ++i) {
        if (bytes.size() - pos < RecordHeaderSize)
            throw Error(prefix + "sample record " + std::to_string(i + 1) + " is cut off.");
        M30SampleHeader sample;
        std::memcpy(&sample, bytes.data() + pos, sizeof sample);
        M30SampleRecord record;
        record.name.assign(sample.name, strnlen(sample.name, sizeof sample.name));
        record.size = sample.size;
        record.kind = sample.sampleKind;
        record.subKind = sample.sampleSubKind;
        record.flag = sample.sampleFlag;
        record.reference = sample.reference;
        record.decodedBytes = sample.decodedBytes;
        pos += RecordHeaderSize;
        if (record.size < 0 || static_cast<std::uint64_t>(record.size) > bytes.size() - pos)
            throw Error(prefix + "the data of sample record " + std::to_string(i + 1) + " runs past its end.");
        record.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                           bytes.begin() + static_cast<std::ptrdiff_t>(pos) + record.size);
        pos += static_cast<std::size_t>(record.size);
        file.samples.push_back(std::move(record));
    }
    return file;
}

M30File ReadM30(const std::string& path)
{
    return ParseM30(ReadWholeFile(path), path);
}

bool Descramble(std::vector<std::uint8_t>& data, std::int32_t encryption)
{
    if (encryption == M30Plain)
        return true;
    if (encryption == M30ScrambledNami)
        ScrambleM30Nami(data.data(), data.size());
    else if (encryption == 32)
        ScrambleM30(data.data(), data.size(), {0x30, 0x34, 0x31, 0x32});
    else
        return false;
    return true;
}

OggVorbisProbe ProbeOggVorbis(std::span<const std::uint8_t> data)
{
    OggVorbisProbe probe;
    const auto info = MeasureOggVorbis(data.data(), data.size());
    if (!info)
        return probe;
    probe.valid = true;
    probe.channels = info->channels;
    // The measure says -1 where nothing decodes; a probe counts that as no frames.
    probe.frames = std::max<std::int64_t>(info->totalFrames, 0);
    return probe;
}

} // namespace tarnwell
