/*
 * Builds the document a chart picture shows from an OJN file: the decoded title and artist, each
 * difficulty's level and timing, and a notice. LoadChartDocument finds the sample container beside
 * the chart and passes its sample numbers to MakeChartDocument. Any path that cannot read the
 * container passes nullopt and a notice instead.
 */
#include "chartview/ChartDocument.h"

#include "core/PathLookup.h"
#include "core/TextEncoding.h"
#include "core/WholeFile.h"
#include "formats/M30Reader.h"

#include <exception>
#include <filesystem>

namespace tarnwell {

ChartDocument MakeChartDocument(const OjnFileView& file, const SampleNumbers& samples, const std::string& notice)
{
    const OjnHeader& header = file.header;
    ChartDocument document;
    document.title = DecodeTextField(header.title, DefaultTextEncoding);
    document.artist = DecodeTextField(header.artist, DefaultTextEncoding);
    document.notice = notice;
    for (std::size_t d = 0; d < 3; ++d) {
        document.levels[d] = header.level[d].get();
        // Each of the three sections is timed from the header's single tempo, with the container's
        // sample numbers.
        document.difficulties[d] = TimeNoteSection(file.sections[d], header.bpm.get(), samples);
        if (const auto cut = document.difficulties[d].cutBefore) {
            // Notices are joined with a space, so a notice about the samples and the cut messages
            // of several difficulties read as one line.
            document.notice += (document.notice.empty() ? "" : " ") + std::string(DifficultyNames[d])
                               + " is drawn up to measure " + std::to_string(*cut) + ": with the measures after it, it "
                               + "holds more than " + std::to_string(ChartPictureReadingLimits().cells)
                               + " cells, more than a picture reads.";
        }
    }
    return document;
}

std::set<int> ContainerSampleNumbers(const std::string& containerPath)
{
    // Only the record heads: the numbers are all a picture needs of them.
    std::set<int> numbers;
    for (const M30SampleRecord& record : ReadM30Records(containerPath).samples)
        numbers.insert(record.kind == 0 ? 1000 + record.reference : record.reference);
    return numbers;
}

ChartDocument LoadChartDocument(const std::string& ojnPath)
{
    // Timed in place: a damaged file can be 100 MB of packages.
    const WholeFileBytes bytes(ojnPath);
    const OjnFileView file = ViewOjn(bytes.bytes(), ojnPath);
    const std::string name = DecodeTextField(file.header.sampleFile, DefaultTextEncoding);
    const std::filesystem::path folder = std::filesystem::path(ojnPath).parent_path();
    // The lookup runs only when the header gives a name; the two checks below pick the notice when
    // it is missing or not found.
    const auto container = name.empty() ? std::nullopt : FindExistingFile((folder / name).string());
    if (name.empty())
        return MakeChartDocument(file, std::nullopt, "Samples not checked: the chart names no sample file.");
    if (!container)
        return MakeChartDocument(file, std::nullopt,
                                 "Samples not checked: \"" + name + "\" is not beside the chart.");
    // Any std::exception while reading the container leaves the samples unchecked rather than
    // failing the whole document.
    try {
        return MakeChartDocument(file, ContainerSampleNumbers(container->string()), {});
    } catch (const std::exception& error) {
        return MakeChartDocument(file, std::nullopt, std::string("Samples not checked: ") + error.what());
    }
}

} // namespace tarnwell
