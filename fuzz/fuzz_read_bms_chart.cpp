// Any bytes as a BMS chart read into the chart model: the reading either
// fills the model or stops with its own error, and every place it gives lies
// in a measure from 0 on with a cell inside it.
#include "core/Error.h"
#include "translate/ReadBmsChart.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool valid(const tarnwell::ChartPosition& p)
{
    return p.measure >= 0 && p.den > 0 && p.num < p.den;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<int> randomValues{2, 1, 3};
    try {
        const tarnwell::BmsChartReading reading =
            tarnwell::ReadBmsChart(std::string_view(reinterpret_cast<const char*>(data), size), randomValues);
        for (const tarnwell::ChartNote& note : reading.chart.notes)
            if (!valid(note.position) || (note.end && !valid(*note.end)))
                std::abort();
    } catch (const tarnwell::Error&) {
    }
    return 0;
}
