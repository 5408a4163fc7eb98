#pragma once
// Reads an OJN file back: its header and each difficulty's note packages.
#include "formats/OjnHeader.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwell {

struct OjnPackage {
    std::int32_t measure = 0;
    std::uint16_t channel = 0;
    // Each cell's 4 bytes: a float tempo on channel 1, otherwise sample code
    // (bytes 0-1), volume/pan (byte 2) and note type (byte 3).
    std::vector<std::array<std::uint8_t, 4>> cells;

    float tempoAt(std::size_t cell) const;
    std::uint16_t sampleAt(std::size_t cell) const;
    std::uint8_t noteTypeAt(std::size_t cell) const { return cells[cell][3]; }
};

// One package of a note section where it lies in the file's bytes, its
// cells not copied: what readers of big files walk.
struct OjnPackageView {
    std::int32_t measure = 0;
    std::uint16_t channel = 0;
    std::span<const std::uint8_t> cellBytes; // 4 bytes a cell

    std::size_t cellCount() const { return cellBytes.size() / 4; }
    // A cell's 4 bytes as a little-endian value (see SampleCell).
    std::uint32_t cellAt(std::size_t cell) const
    {
        le_uint32 value;
        std::memcpy(value.bytes.data(), cellBytes.data() + 4 * cell, 4);
        return value.get();
    }
    float tempoAt(std::size_t cell) const { return std::bit_cast<float>(cellAt(cell)); }
    std::uint16_t sampleAt(std::size_t cell) const { return CellSampleCode(cellAt(cell)); }
    std::uint8_t volumePanAt(std::size_t cell) const { return cellBytes[4 * cell + 2]; }
    std::uint8_t noteTypeAt(std::size_t cell) const { return cellBytes[4 * cell + 3]; }
    // A cell holds something when any of its 4 bytes is not 0.
    bool holdsSomething(std::size_t cell) const { return cellAt(cell) != 0; }
    // How many of its cells hold something.
    std::size_t heldCells() const
    {
        std::size_t count = 0;
        for (std::size_t c = 0; c < cellCount(); ++c)
            count += holdsSomething(c) ? 1 : 0;
        return count;
    }
};

// The view of a package read into memory; valid while `package` is.
OjnPackageView ViewOf(const OjnPackage& package);

struct OjnFile {
    OjnHeader header{};
    std::array<std::vector<OjnPackage>, 3> packages; // EX, NX, HX
    std::uint64_t fileSize = 0;
};

// An OJN file checked as ParseOjn checks it but read in place: its header
// and its note sections as they lie in the file's bytes, which must outlive
// the view.
struct OjnFileView {
    OjnHeader header{};
    std::array<std::span<const std::uint8_t>, 3> sections; // EX, NX, HX
    std::array<std::size_t, 3> packageCounts{};
    std::uint64_t fileSize = 0;
};

// Throws the tarnwell::Error of a package at byte `pos` that runs past its
// section's end: its head cut off, or `cellCount` cells after its head.
[[noreturn]] void ThrowCutNotePackage(std::size_t pos, std::optional<std::size_t> cellCount);

// The package at byte `pos` of a note section, `pos` moved past it; throws
// tarnwell::Error when it runs past the section's end. Inline: a damaged
// section of 100 MB can hold 13 million empty packages.
inline OjnPackageView NotePackageAt(std::span<const std::uint8_t> section, std::size_t& pos)
{
    if (section.size() - pos < sizeof(OjnPackageHeader))
        ThrowCutNotePackage(pos, std::nullopt);
    OjnPackageHeader head;
    std::memcpy(&head, section.data() + pos, sizeof head);
    const std::size_t count = head.cellCount.get();
    if ((section.size() - pos - sizeof head) / 4 < count)
        ThrowCutNotePackage(pos, count);
    const OjnPackageView package{head.measure.get(), head.channel.get(), section.subspan(pos + sizeof head, 4 * count)};
    pos += sizeof(OjnPackageHeader) + 4 * count;
    return package;
}

// Calls `visit` with each package of a note section in file order, cells
// left where they are; throws as NotePackageAt does when it reaches a
// package that runs past the section's end.
template <typename Visit>
void ForEachNotePackage(std::span<const std::uint8_t> section, Visit&& visit)
{
    for (std::size_t pos = 0; pos < section.size();)
        visit(NotePackageAt(section, pos));
}

// The packages of one note section, in file order; throws tarnwell::Error
// when a package runs past the section's end.
std::vector<OjnPackage> ReadNotePackages(std::span<const std::uint8_t> section);

// Parses the bytes of a whole OJN file; throws tarnwell::Error naming `name`
// when they are not one (short file, missing "ojn" signature, offsets out of
// order or past the end, a broken note section).
OjnFile ParseOjn(std::span<const std::uint8_t> bytes, const std::string& name);
OjnFile ReadOjn(const std::string& path);
// The same checks and errors as ParseOjn, without copying a note section:
// each is walked once, by its package heads.
OjnFileView ViewOjn(std::span<const std::uint8_t> bytes, const std::string& name);

// "normal", "long start", "long end" or "type N".
std::string NoteTypeName(std::uint8_t type);

} // namespace tarnwell
