#pragma once
// The reading of a BMS chart that plays it as BMS players do: measure
// lengths, stops, #LNOBJ long notes, every background layer, exact
// positions, one #RANDOM branch and the chart's own start tempo.
#include "bms/BmsDocument.h"
#include "core/LogSink.h"
#include "formats/KeyMap.h"
#include "formats/OjnNotes.h"

#include <string>
#include <vector>

namespace tarnwell {

// Appends the chart's note packages to `stream`, its log lines to `log` and
// fills `summary`. The k-th #RANDOM (or #SWITCH) line of the chart takes
// randomValues[k], or 1 when the list is shorter. Throws tarnwell::Error
// when the chart has no usable base tempo or a playing time that the
// duration field cannot hold; the stream is then as it was.
void ReadBmsFaithful(NotePackageStream& stream, const BmsDocument& document, ChartSummary& summary,
                     const KeyMap& keyMap, const std::vector<int>& randomValues, LogSink& log);

// The same for the chart file `fileName`; throws tarnwell::Error when it
// cannot be read.
void ReadBmsFaithful(NotePackageStream& stream, const std::string& fileName, ChartSummary& summary,
                     const KeyMap& keyMap, const std::vector<int>& randomValues, LogSink& log);

} // namespace tarnwell
