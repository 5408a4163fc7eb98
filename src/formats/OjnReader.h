#pragma once
// Reads an OJN file back: its header and each difficulty's note packages.
#include "formats/OjnHeader.h"

#include <array>
#include <cstdint>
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

struct OjnFile {
    OjnHeader header{};
    std::array<std::vector<OjnPackage>, 3> packages; // EX, NX, HX
    std::uint64_t fileSize = 0;
};

// The packages of one note section, in file order; throws tarnwell::Error
// when a package runs past the section's end.
std::vector<OjnPackage> ReadNotePackages(std::span<const std::uint8_t> section);

// Parses the bytes of a whole OJN file; throws tarnwell::Error naming `name`
// when they are not one (short file, missing "ojn" signature, offsets out of
// order or past the end, a broken note section).
OjnFile ParseOjn(std::span<const std::uint8_t> bytes, const std::string& name);
OjnFile ReadOjn(const std::string& path);

// "normal", "long start", "long end" or "type N".
std::string NoteTypeName(std::uint8_t type);

} // namespace tarnwell
