#pragma once
// Hand-made charts for the chart picture tests: OJN files written package by
// package, and M30 containers holding the sample records a test names.
#include "core/LittleEndian.h"
#include "formats/M30Writer.h"
#include "formats/OjnHeader.h"
#include "formats/OjnWriter.h"
#include "support/TestFiles.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwell::test {

struct Cell {
    std::uint16_t value = 0; // sample value, 0 for none
    std::uint8_t type = 0;   // 0 normal, 2 long start, 3 long end, 4 second bank
};

struct Package {
    std::int32_t measure = 0;
    std::uint16_t channel = 0;
    std::vector<std::array<std::uint8_t, 4>> cells;
};

// A package of `count` cells with notes at the given cells.
inline Package notes(std::int32_t measure, std::uint16_t channel, std::size_t count,
                     const std::vector<std::pair<std::size_t, Cell>>& at)
{
    Package p{measure, channel, std::vector<std::array<std::uint8_t, 4>>(count, {0, 0, 0, 0})};
    for (const auto& [index, cell] : at)
        p.cells[index] = {static_cast<std::uint8_t>(cell.value & 0xFF), static_cast<std::uint8_t>(cell.value >> 8), 0,
                          cell.type};
    return p;
}

// A package of `count` float cells (tempo on channel 1, measure length on 0).
inline Package values(std::int32_t measure, std::uint16_t channel, std::size_t count,
                      const std::vector<std::pair<std::size_t, float>>& at)
{
    Package p{measure, channel, std::vector<std::array<std::uint8_t, 4>>(count, {0, 0, 0, 0})};
    for (const auto& [index, value] : at) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        p.cells[index] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                          static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    }
    return p;
}

inline void append(std::vector<std::uint8_t>& body, const Package& p)
{
    OjnPackageHeader head;
    head.measure = p.measure;
    head.channel = p.channel;
    head.cellCount = static_cast<std::uint16_t>(p.cells.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&head);
    body.insert(body.end(), bytes, bytes + sizeof head);
    for (const auto& cell : p.cells)
        body.insert(body.end(), cell.begin(), cell.end());
}

// Writes an OJN file of the three difficulties' packages with start tempo
// `bpm`, levels 1, 2, 3 and `sampleFile` as the container's name.
inline void writeChart(const std::filesystem::path& path, float bpm,
                       const std::array<std::vector<Package>, 3>& difficulties,
                       const std::string& sampleFile = "o2ma1.ojm")
{
    OjnHeader header = MakeEmptyOjnHeader();
    header.songId = 1;
    header.bpm = bpm;
    SetTextField(header.title, "Hand-made");
    SetTextField(header.sampleFile, sampleFile);
    std::vector<std::uint8_t> body;
    std::int32_t offset = OjnHeaderSize;
    for (std::size_t d = 0; d < 3; ++d) {
        header.level[d] = static_cast<std::int16_t>(d + 1);
        header.noteOffset[d] = offset;
        for (const Package& p : difficulties[d])
            append(body, p);
        header.packageCount[d] = static_cast<std::int32_t>(difficulties[d].size());
        offset = OjnHeaderSize + static_cast<std::int32_t>(body.size());
    }
    header.pictureOffset = offset;
    WriteOjn(path.string(), header, body);
}

// A chart at 120 BPM, where a 4/4 measure lasts 2 s: lane L has a note at
// L / 4 s and a long note from 2 s to 2.75 s; measure 1 is 3/4 long (1.5 s);
// the tempo doubles halfway through measure 2 (at 4.5 s), so measure 3 runs
// from 5 s to 6 s; at 5 s lane 3 plays sample 9 and at 5.5 s lane 5 plays
// sample 1000 of the second bank.
inline std::vector<Package> handMadeChart()
{
    std::vector<Package> chart;
    for (std::uint16_t lane = 0; lane < 7; ++lane) {
        const auto value = static_cast<std::uint16_t>(lane + 1);
        chart.push_back(notes(0, 2 + lane, 8, {{lane, {value}}}));
        chart.push_back(notes(1, 2 + lane, 4, {{0, {value, 2}}, {2, {value, 3}}}));
    }
    chart.push_back(values(1, 0, 1, {{0, 0.75f}}));
    chart.push_back(values(2, 1, 4, {{2, 240.0f}}));
    chart.push_back(notes(3, 5, 2, {{0, {10}}}));   // sample 9
    chart.push_back(notes(3, 7, 2, {{1, {1, 4}}})); // second bank: sample 1000
    return chart;
}

struct SampleRecord {
    std::uint16_t kind = 5; // 0 holds the second bank
    std::int32_t reference = 0;
};

// An M30 container of empty sample records.
inline void writeContainer(const std::filesystem::path& path, const std::vector<SampleRecord>& records)
{
    M30Header header{};
    std::memcpy(header.signature, "M30", 4);
    header.version = M30Version;
    header.encryption = M30Plain;
    header.sampleCount = static_cast<std::int32_t>(records.size());
    header.dataOffset = sizeof(M30Header);
    header.payloadSize = static_cast<std::int32_t>(records.size() * sizeof(M30SampleHeader));
    std::vector<std::uint8_t> bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    for (const SampleRecord& r : records) {
        M30SampleHeader record{};
        std::snprintf(record.name, sizeof record.name, "sample%d", r.reference);
        record.sampleKind = r.kind;
        record.reference = r.reference;
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&record);
        bytes.insert(bytes.end(), raw, raw + sizeof record);
    }
    writeFile(path, bytes);
}

} // namespace tarnwell::test
