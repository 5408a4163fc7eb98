// Any bytes as an OJN file, read as `inspect` reads one: the header and each
// difficulty's packages in place (ViewOjn), then each difficulty in the chart
// model. Reading either succeeds or stops with its own error; what it reads
// lies within the file; the copying reader (ParseOjn) accepts and refuses
// the same files and reads the same packages.
#include "core/Error.h"
#include "formats/OjnChart.h"
#include "formats/OjnReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    tarnwell::OjnFileView view;
    std::string viewError;
    try {
        view = tarnwell::ViewOjn(bytes, "fuzz.ojn");
    } catch (const tarnwell::Error& error) {
        viewError = error.what();
    }
    tarnwell::OjnFile file;
    try {
        file = tarnwell::ParseOjn(bytes, "fuzz.ojn");
    } catch (const tarnwell::Error& error) {
        if (error.what() != viewError)
            std::abort();
        return 0;
    }
    if (!viewError.empty())
        std::abort();
    for (std::size_t d = 0; d < 3; ++d) {
        std::vector<tarnwell::OjnPackageView> packages;
        tarnwell::ForEachNotePackage(view.sections[d], [&](const tarnwell::OjnPackageView& package) {
            if (package.cellCount() > 0
                && (package.cellBytes.data() < data || package.cellBytes.data() + package.cellBytes.size() > data + size))
                std::abort();
            for (std::size_t c = 0; c < package.cellCount(); ++c)
                (void)tarnwell::NoteTypeName(package.noteTypeAt(c));
            packages.push_back(package);
        });
        if (packages.size() != view.packageCounts[d] || packages.size() != file.packages[d].size())
            std::abort();
        for (std::size_t i = 0; i < packages.size(); ++i) {
            const tarnwell::OjnPackage& copied = file.packages[d][i];
            if (copied.measure != packages[i].measure || copied.channel != packages[i].channel
                || copied.cells.size() != packages[i].cellCount()
                || (!copied.cells.empty()
                    && std::memcmp(copied.cells.data(), packages[i].cellBytes.data(), packages[i].cellBytes.size()) != 0))
                std::abort();
        }
        (void)tarnwell::ReadOjnChart(packages, view.header.bpm.get(), 10000);
    }
    return 0;
}
