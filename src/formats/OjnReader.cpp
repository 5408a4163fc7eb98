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

OjnPackageView ViewOf(const OjnPackage& package)
{
    static_assert(sizeof(std::array<std::uint8_t, 4>) == 4);
    return {package.measure, package.channel,
            {reinterpret_cast<const std::uint8_t*>(package.cells.data()), 4 * package.cells.size()}};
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

void ThrowCutNotePackage(std::size_t pos, std::optional<std::size_t> cellCount)
{
    if (!cellCount)
        throw Error("A note package header at byte " + std::to_string(pos) + " is cut off.");
    throw Error("The note package at byte " + std::to_string(pos) + " has " + std::to_string(*cellCount)
                + " cells, more than its section holds.");
}

namespace {

std::vector<OjnPackage> copyPackages(std::span<const std::uint8_t> section, std::size_t count)
{
    std::vector<OjnPackage> packages;
    packages.reserve(count);
    ForEachNotePackage(section, [&](const OjnPackageView& view) {
        OjnPackage& package = packages.emplace_back();
        package.measure = view.measure;
        package.channel = view.channel;
        package.cells.resize(view.cellCount());
        if (!view.cellBytes.empty())
            std::memcpy(package.cells.data(), view.cellBytes.data(), view.cellBytes.size());
    });
    return packages;
}

} // namespace

std::vector<OjnPackage> ReadNotePackages(std::span<const std::uint8_t> section)
{
    return copyPackages(section, 0);
}

OjnFileView ViewOjn(std::span<const std::uint8_t> bytes, const std::string& name)
{
    const std::string prefix = "\"" + name + "\" is not an OJN file: ";
    if (bytes.size() < sizeof(OjnHeader))
        throw Error(prefix + "it is shorter than the 300-byte header.");
    OjnFileView file;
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
        file.sections[d] = bytes.subspan(static_cast<std::size_t>(bounds[d]),
                                         static_cast<std::size_t>(bounds[d + 1] - bounds[d]));
        try {
            ForEachNotePackage(file.sections[d], [&](const OjnPackageView&) { ++file.packageCounts[d]; });
        } catch (const Error& error) {
            throw Error(prefix + "in the " + DifficultyNames[d] + " note section: " + error.what());
        }
    }
    return file;
}

OjnFile ParseOjn(std::span<const std::uint8_t> bytes, const std::string& name)
{
    const OjnFileView view = ViewOjn(bytes, name);
    OjnFile file;
    file.header = view.header;
    file.fileSize = view.fileSize;
    for (std::size_t d = 0; d < 3; ++d)
        file.packages[d] = copyPackages(view.sections[d], view.packageCounts[d]);
    return file;
}

OjnFile ReadOjn(const std::string& path)
{
    return ParseOjn(ReadWholeFile(path), path);
}

} // namespace tarnwell
