// Any bytes as a chart read as BMS players do: the reader either reads them
// or stops with its own error, never anything else. The stream must hold
// whole packages of at most 192 cells, the first one the start tempo.
#include "bms/BmsDocument.h"
#include "core/Error.h"
#include "formats/OjnReader.h"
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

    // A package cut off by the stream's end throws here, and the exception ends the run.
    const auto packages = tarnwell::ReadNotePackages(stream);
    if (packages.empty() || packages[0].channel != tarnwell::ojn_channel::Tempo || packages[0].cells.size() != 1)
        std::abort();
    for (const auto& package : packages)
        if (package.cells.size() > tarnwell::MaxPlayableCellCount)
            std::abort();
    if (packages.size() != static_cast<std::size_t>(summary.packageCount) || summary.noteCount > summary.eventCount
        || log.lines.empty())
        std::abort();
    return 0;
}
