#include "formats/OjnReader.h"

#include "formats/OjnNotes.h"
#include "core/Error.h"
#include "core/WholeFile.h"

#include <cstring>

namespace tarnwell {

namespace {

template <typename T>
T readLe(const std::uint8_t* at)
{
    LittleEndian<T> value;
    std::memcpy(value.bytes.data(), at, sizeof(T));
    return value.get();
}

} // namespace

float OjnPackage::tempoAt(std::size_t cell) const
{
    return readLe<float>(cells[cell].data());
}

std::uint16_t OjnPackage::sampleAt(std::size_t cell) const
{
    return readLe<std::uint16_t>(cells[cell].data());
}

std::string NoteTypeName(std::uint8_t type)
{
    switch (static_cast<OjnNoteType>(type)) {
    case OjnNoteType::Normal: return "normal";
    case OjnNoteType::LongStart: return "long start";
    case OjnNoteType::LongEnd: return "long end";
    default: return "type " + std::to_string(type);
    }
}

std::vector<OjnPackage> ReadNotePackages(std::span<const std::uint8_t> section)
{
    std::vector<OjnPackage> packages;
    std::size_t pos = 0;
    while (pos < section.size()) {
        if (section.size() - pos < sizeof(OjnPackageHeader))
            throw Error("A note package header at byte " + std::to_string(pos) + " is cut off.");
        OjnPackageHeader header;
        std::memcpy(&header, section.data() + pos, sizeof header);
        OjnPackage package;
        package.measure = header.measure;
        package.channel = header.channel;
        const std::size_t count = header.cellCount;
        pos += sizeof header;
        if ((section.size() - pos) / 4 < count)
            throw Error("The note package at byte " + std::to_string(pos - sizeof header) + " has " + std::to_string(count)
                        + " cells, more than its section holds.");
        package.cells.resize(count);
        static_assert(sizeof(std::array<std::uint8_t, 4>) == 4);
        if (count > 0)
            std::memcpy(package.cells.data(), section.data() + pos, 4 * count);
        pos += 4 * count;
        packages.push_back(std::move(package));
    }
    return packages;
}

OjnFile ParseOjn(std::span<const std::uint8_t> bytes, const std::string& name)
{
    const std::string prefix = "\"" + name + "\" is not an OJN file: ";
    if (bytes.size() < sizeof(OjnHeader))
        throw Error(prefix + "it is shorter than the 300-byte header.");
    OjnFile file;
    std::memcpy(&file.header, bytes.data(), sizeof(OjnHeader));
    file.fileSize = bytes.size();
    if (file.header.signature != OjnSignature)
        throw Error(prefix + "the signature \"ojn\" is missing.");

    const auto& offsets = file.header.noteOffset;
    const std::array<std::int64_t, 4> bounds{offsets[0].get(), offsets[1].get(), offsets[2].get(),
                                             file.header.pictureOffset.get()};
    std::int64_t previous = OjnHeaderSize;
    for (const std::int64_t bound : bounds) {
        if (bound < previous || bound > static_cast<std::int64_t>(bytes.size()))
            throw Error(prefix + "its note section offsets are out of order or past its end.");
        previous = bound;
    }
    for (std::size_t d = 0; d < 3; ++d) {
        const auto section = bytes.subspan(static_cast<std::size_t>(bounds[d]),
                                           static_cast<std::size_t>(bounds[d + 1] - bounds[d]));
        try {
            file.packages[d] = ReadNotePackages(section);
        } catch (const Error& error) {
            throw Error(prefix + "in the " + DifficultyNames[d] + " note section: " + error.what());
        }
    }
    return file;
}

OjnFile ReadOjn(const std::string& path)
{
    return ParseOjn(ReadWholeFile(path), path);
}

} // namespace tarnwell
