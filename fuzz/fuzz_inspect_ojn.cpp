// Any bytes as an OJN file, read as `inspect` reads one: the header and each
// difficulty's packages, then each difficulty in the chart model. Reading
// either succeeds or stops with its own error; what it reads lies within
// the file.
#include "core/Error.h"
#include "formats/OjnChart.h"
#include "formats/OjnReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tarnwell::OjnFile file;
    try {
        file = tarnwell::ParseOjn(std::span(data, size), "fuzz.ojn");
    } catch (const tarnwell::Error&) {
        return 0;
    }
    std::size_t cells = 0;
    for (const auto& packages : file.packages) {
        for (const tarnwell::OjnPackage& package : packages) {
            cells += package.cells.size();
            for (std::size_t c = 0; c < package.cells.size(); ++c)
                (void)tarnwell::NoteTypeName(package.noteTypeAt(c));
        }
        (void)tarnwell::ReadOjnChart(packages, file.header.bpm.get(), 10000);
    }
    if (cells * 4 > size)
        std::abort();
    return 0;
}
