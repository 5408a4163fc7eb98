/*
 * Reduces places to lowest terms, finds header values by name and decodes the chart's stored bytes
 * to UTF-8 text.
 */
#include "chart/Chart.h"

#include "core/TextEncoding.h"

#include <numeric>

namespace tarnwell {

ChartPosition ChartPosition::Reduced(std::int32_t measure, std::uint64_t num, std::uint64_t den)
{
    // For 6/8 of a measure the gcd is 2, giving 3/4, so equal places also compare equal part by
    // part.
    const std::uint64_t g = std::gcd(num, den); // gcd(0, den) is den: 0/1
    return {measure, static_cast<std::uint32_t>(num / g), static_cast<std::uint32_t>(den / g)};
}

const ChartHeaderValue* Chart::headerValue(const std::string& name) const
{
    // Searching from the back returns the last value when a name is repeated.
    for (auto value = header.rbegin(); value != header.rend(); ++value)
        if (value->name == name)
            return &*value;
    return nullptr;
}

void DecodeChartText(Chart& chart, const std::string& encoding)
{
    for (ChartHeaderValue& value : chart.header)
        value.value.text = DecodeText(value.value.bytes, encoding);
    for (ChartSample& sample : chart.samples)
        sample.file.text = DecodeText(sample.file.bytes, encoding);
}

} // namespace tarnwell
