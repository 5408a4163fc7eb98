#include "formats/OjnNotes.h"

#include <bit>
#include <cstring>

namespace tarnwell {

std::uint32_t FloatCell(float value)
{
    return std::bit_cast<std::uint32_t>(value);
}

void AppendNotePackage(NotePackageStream& stream, std::int32_t measure, std::uint16_t channel,
                       std::span<const std::uint32_t> cells)
{
    OjnPackageHeader header;
    header.measure = measure;
    header.channel = channel;
    header.cellCount = static_cast<std::uint16_t>(cells.size());
    const std::size_t start = stream.size();
    stream.resize(start + NotePackageSize(cells.size()));
    std::uint8_t* out = stream.data() + start;
    std::memcpy(out, layoutBytes(header), sizeof header);
    out += sizeof header;
    for (const std::uint32_t cell : cells) {
        const le_uint32 bytes(cell);
        std::memcpy(out, bytes.bytes.data(), 4);
        out += 4;
    }
}

} // namespace tarnwell
