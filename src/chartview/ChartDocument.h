#pragma once
// What a chart picture shows of one song: the timing of each difficulty, read
// back from the OJN file, and the samples of the container beside it.
#include "chartview/ChartTiming.h"

#include <array>
#include <string>

namespace tarnwell {

struct ChartDocument {
    std::string title;  // UTF-8
    std::string artist; // UTF-8
    std::array<int, 3> levels{};
    std::array<ChartTiming, 3> difficulties; // EX, NX, HX
    // Why the samples were not checked (no red outlines), or empty.
    std::string notice;
};

// The document of an OJN file read in place (see ViewOjn). `samples`: the
// sample numbers of the container; nullopt with `notice` saying why when it
// is unknown.
ChartDocument MakeChartDocument(const OjnFileView& file, const SampleNumbers& samples, const std::string& notice);

// The sample numbers a container holds: a record of codec 0 holds sample
// 1000 + its reference, any other the sample of its reference.
std::set<int> ContainerSampleNumbers(const std::string& containerPath);

// Reads `ojnPath` (throws tarnwell::Error when it is not an OJN file) and the
// container its header names, looked up in the same folder (letter case
// ignored). When that container is missing or cannot be read, the samples
// are left unchecked rather than all marked missing: the notice says so.
ChartDocument LoadChartDocument(const std::string& ojnPath);

} // namespace tarnwell
