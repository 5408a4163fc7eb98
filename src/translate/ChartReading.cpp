#include "translate/ChartReading.h"

#include "bms/CalculationsUnit.h"
#include "core/Error.h"

#include <cmath>
#include <limits>
#include <string>

namespace tarnwell {

std::optional<LogLine> UnplayedChannelLine(int channel, std::int64_t lineNumber)
{
    switch (channel) {
    case 4:
        return LogLine::warning("Background animations aren't supported by O2Jam.", lineNumber, LineNumberPlace::LineColon);
    case 5:
        return LogLine::error("Extended object for BM98 VESPARIO ver.", lineNumber);
    case 6:
        return LogLine::warning("'Poor' animations aren't supported by O2Jam.", lineNumber, LineNumberPlace::LineColon);
    case 7:
        return LogLine::warning("Background layers aren't supported by O2Jam.", lineNumber, LineNumberPlace::LineColon);
    case 10:
    case 20:
    case 30:
    case 40:
    case 50:
    case 60:
        return LogLine::warning("Reserved channel used", lineNumber);
    default:
        return std::nullopt;
    }
}

LogLine ReadingClosingLine(std::int64_t warnings, std::int64_t ignoredLines)
{
    std::string closing = "There were " + std::to_string(warnings) + " warnings/errors";
    if (ignoredLines > 0)
        closing += " and " + std::to_string(ignoredLines) + " measures were ignored due to key mappings";
    closing += ".";
    return LogLine::information(std::move(closing));
}

std::int32_t DurationField(double seconds)
{
    const double rounded = RoundHalfEven(seconds);
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<std::int32_t>::min()
        || rounded > std::numeric_limits<std::int32_t>::max() - 3)
        throw Error("The chart's playing time is out of range: check its \"#BPM\" values.");
    return static_cast<std::int32_t>(rounded) + 3;
}

void ThrowNoBaseTempo()
{
    throw Error("The chart has no base tempo: a \"#BPM \" line is missing or 0.");
}

} // namespace tarnwell
