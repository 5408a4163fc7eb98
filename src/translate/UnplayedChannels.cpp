#include "translate/UnplayedChannels.h"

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

} // namespace tarnwell
