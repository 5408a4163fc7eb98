#pragma once
// Runs the chart reader on chart text written to a real file, and decodes
// the note packages it produced so that tests can compare them as text.
#include "translate/ParseBms.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwell::test {

struct DecodedPackage {
    std::int32_t measure = 0;
    std::uint16_t channel = 0;
    std::vector<std::uint32_t> cells;
};

// Reads the package layout back: measure (int32), channel (uint16), cell
// count (uint16), then the cells, all little-endian. Fails the test on a
// stream that does not end exactly after a package.
inline std::vector<DecodedPackage> decodePackages(const NotePackageStream& stream)
{
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(stream[at] | stream[at + 1] << 8); };
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(stream[at]) | static_cast<std::uint32_t>(stream[at + 1]) << 8
            | static_cast<std::uint32_t>(stream[at + 2]) << 16 | static_cast<std::uint32_t>(stream[at + 3]) << 24;
    };
    std::vector<DecodedPackage> packages;
    std::size_t at = 0;
    while (at + 8 <= stream.size()) {
        DecodedPackage package;
        package.measure = static_cast<std::int32_t>(u32(at));
        package.channel = u16(at + 4);
        const std::size_t count = u16(at + 6);
        at += 8;
        if (at + 4 * count > stream.size())
            break;
        for (std::size_t i = 0; i < count; ++i)
            package.cells.push_back(u32(at + 4 * i));
        at += 4 * count;
        packages.push_back(std::move(package));
    }
    EXPECT_EQ(at, stream.size()) << "the stream does not end after its last package";
    return packages;
}

// One package as text: "(measure,channel)" and its cells: a tempo as its
// value, an empty sample cell as 0, a sample code with ^type for long-note
// starts and ends.
inline std::string describe(const DecodedPackage& package)
{
    std::ostringstream out;
    out << "(" << package.measure << "," << package.channel << ")";
    for (const std::uint32_t cell : package.cells) {
        out << " ";
        if (package.channel == 1) {
            out << std::bit_cast<float>(cell);
        } else {
            out << (cell & 0xFFFF);
            if ((cell >> 24) != 0)
                out << "^" << (cell >> 24);
            if (((cell >> 16) & 0xFF) != 0)
                out << "!byte2";
        }
    }
    return out.str();
}

inline std::string describe(const NotePackageStream& stream)
{
    std::string text;
    for (const auto& package : decodePackages(stream)) {
        if (!text.empty())
            text += " | ";
        text += describe(package);
    }
    return text;
}

struct ParseResult {
    NotePackageStream stream;
    ChartSummary summary;
    std::vector<std::string> log;
};

// Writes the chart to a file and reads it with ParseBms; exceptions pass.
inline ParseResult parseChart(const std::string& content, const KeyMap& keyMap = KeyMap())
{
    TempDir dir;
    const auto path = dir / "chart.bms";
    writeText(path, content);
    ParseResult result;
    VectorLogSink log;
    ParseBms(result.stream, path.string(), result.summary, keyMap, log);
    result.log = log.lines;
    return result;
}

// The key map whose player 1 keys "1" to "5" go to lanes 2 to 6.
inline KeyMap defaultKeyMap()
{
    KeyMap map;
    map.applyPreset(0);
    return map;
}

} // namespace tarnwell::test
