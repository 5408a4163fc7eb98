// Any bytes as a chart read as BMS players do: the reader either reads them
// or stops with its own error, never anything else. The stream must hold
// whole packages of at most 192 cells, the first one the start tempo.
#include "bms/BmsDocument.h"
#include "core/Error.h"
#include "translate/ReadBmsFaithful.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const tarnwell::KeyMap keyMap;
    static const std::vector<int> randomValues{2, 1, 3};
    tarnwell::NotePackageStream stream;
    tarnwell::ChartSummary summary;
    tarnwell::VectorLogSink log;
    try {
        const auto document = tarnwell::BmsDocument::FromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
        tarnwell::ReadBmsFaithful(stream, document, summary, keyMap, randomValues, log);
    } catch (const tarnwell::Error&) {
        if (!stream.empty())
            std::abort();
        return 0;
    }

    std::size_t at = 0;
    std::int32_t packages = 0;
    while (at + 8 <= stream.size()) {
        const std::size_t cells = stream[at + 6] | static_cast<std::size_t>(stream[at + 7]) << 8;
        if (cells > tarnwell::MaxPlayableCellCount || (packages == 0 && (stream[at + 4] != 1 || cells != 1)))
            std::abort();
        at += 8 + 4 * cells;
        ++packages;
    }
    if (at != stream.size() || packages != summary.packageCount || summary.noteCount > summary.eventCount
        || log.lines.empty())
        std::abort();
    return 0;
}
