#pragma once
// The chart channels that no reading of a chart plays, and what the log says
// of a line on one of them.
#include "core/LogSink.h"

#include <cstdint>
#include <optional>

namespace tarnwell {

// The log line for a line of `channel` (BMS channel number) at `lineNumber`
// when the channel is one that O2Jam has nothing for: background and "poor"
// animations, background layers, the BM98 VESPARIO extended object and the
// reserved channels 10 to 60. Nothing for every other channel.
std::optional<LogLine> UnplayedChannelLine(int channel, std::int64_t lineNumber);

} // namespace tarnwell
