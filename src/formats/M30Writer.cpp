#include "formats/M30Writer.h"

#include "core/Error.h"
#include "core/ReplacingFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarnwell {

namespace {

void copyName(char (&field)[32], const std::string& name)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field - 1));
}

M30SampleHeader makeRecord(const TSample& sample, std::size_t size, const OggVorbisInfo& info)
{
    M30SampleHeader record{};
    copyName(record.name, sample.name);
    record.size = static_cast<std::int32_t>(size);
    record.sampleKind = M30OggVorbisCodec;
    record.sampleSubKind = 2;
    record.sampleFlag = 1;
    record.reference = sample.id - 1;
    const auto frames = static_cast<std::uint32_t>(info.totalFrames);
    record.decodedBytes = static_cast<std::int32_t>(frames * static_cast<std::uint32_t>(info.channels) * 2u);
    return record;
}

M30Header makeHeader(int scrambleIndex)
{
    M30Header header{};
    std::memcpy(header.signature, "M30", 4);
    header.version = M30Version;
    header.encryption = scrambleIndex != 0 ? M30ScrambledNami : M30Plain;
    header.sampleCount = 0;
    header.dataOffset = static_cast<std::int32_t>(sizeof(M30Header));
    header.payloadSize = 0;
    header.reserved = 0;
    return header;
}

// Every offset and size of the container is a signed 32-bit field.
void checkFits(std::uint64_t end, std::size_t size)
{
    if (end + sizeof(M30SampleHeader) + size > 0x7FFFFFFFull)
        throw Error("The samples do not fit into one OJM file (2 GB at most).");
}

} // namespace

void ScrambleM30(std::uint8_t* data, std::size_t size, const std::array<std::uint8_t, 4>& key)
{
    std::uint32_t word;
    std::memcpy(&word, key.data(), 4);
    const std::size_t whole = size / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        std::uint32_t group;
        std::memcpy(&group, data + i, 4);
        group ^= word;
        std::memcpy(data + i, &group, 4);
    }
}

M30ContainerWriter::M30ContainerWriter(const std::string& path, int scrambleIndex, Durability durability)
    : file_(path, durability), header_(makeHeader(scrambleIndex))
{
    file_.write(layoutBytes(header_), sizeof header_);
}

void M30ContainerWriter::append(const TSample& sample, std::vector<std::uint8_t>& data, const OggVorbisInfo& info,
                                bool secondBank)
{
    checkFits(end_, data.size());
    if (header_.encryption == M30ScrambledNami)
        ScrambleM30Nami(data.data(), data.size());
    M30SampleHeader record = makeRecord(sample, data.size(), info);
    if (secondBank)
        record.sampleKind = M30SecondBankCodec;
    file_.write(layoutBytes(record), sizeof record);
    file_.write(data.data(), data.size());
    end_ += sizeof record + data.size();
    header_.sampleCount = header_.sampleCount + 1;
}

void M30ContainerWriter::commit()
{
    header_.payloadSize = static_cast<std::int32_t>(end_ - sizeof(M30Header));
    file_.seek(0);
    file_.write(layoutBytes(header_), sizeof header_);
    file_.commit();
}

} // namespace tarnwell
