#pragma once
#include "formats/OjnNotes.h"
#include "core/LogSink.h"
#include "formats/KeyMap.h"

#include <string>
#include <string_view>

namespace tarnwell {

// Reads one BMS chart: appends its note packages to `stream`,
// appends its log lines to `log` and fills `summary`. Throws tarnwell::Error
// (the message is the one the user sees) when the chart cannot be read.
void ParseBms(NotePackageStream& stream, const std::string& fileName, ChartSummary& summary,
              const KeyMap& keyMap, LogSink& log);

// The same for a chart's bytes already in memory (the whole file).
void ParseBmsBytes(NotePackageStream& stream, std::string_view content, ChartSummary& summary,
                   const KeyMap& keyMap, LogSink& log);

} // namespace tarnwell
