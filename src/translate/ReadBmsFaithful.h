#pragma once
// "Play as BMS players do": a BMS chart read into the chart model
// (ReadBmsChart) and laid out as an OJN note section (LayOutOjnNotes), with
// the reading's log.
#include "bms/BmsDocument.h"
#include "core/LogSink.h"
#include "formats/KeyMap.h"
#include "formats/OjnLayout.h"
#include "formats/OjnNotes.h"
#include "translate/ReadBmsChart.h"

#include <string>
#include <vector>

namespace tarnwell {

// Lays out a chart read by ReadBmsChart through `keyMap`: writes the
// reading's log lines and its closing lines to `log` and fills `summary`.
// Throws tarnwell::Error when the chart's playing time does not fit the
// duration field.
OjnNoteLayout LayOutBmsReading(const BmsChartReading& reading, const KeyMap& keyMap, ChartSummary& summary,
                               LogSink& log);

// Where a chart's sample codes find their samples: in the song's numbered
// slots, whatever the chart's #WAV lines say, or in the chart's own #WAV lines
// alone (a song folder's charts; see LeaveOutUndefinedSamples).
enum class ChartSampleSource { Slots, WavLines };

// Reads `document` into the chart model (ReadBmsChart); when that throws,
// the lines read up to there are written to `log` first. The reading holds
// nothing of the document: the document may go before the layout.
BmsChartReading ReadBmsReading(const BmsDocument& document, const std::vector<int>& randomValues, LogSink& log);

// Reads and lays out `document`. The k-th #RANDOM (or #SWITCH) line of the
// chart takes randomValues[k], or 1 when the list is shorter; a chart
// without a base tempo plays at BmsDefaultTempo. Throws tarnwell::Error when
// the base tempo is 0 or no number (after logging the lines read up to
// there) or the playing time does not fit the duration field.
OjnNoteLayout ReadBmsFaithful(const BmsDocument& document, ChartSummary& summary, const KeyMap& keyMap,
                              const std::vector<int>& randomValues, LogSink& log,
                              ChartSampleSource samples = ChartSampleSource::Slots);

// The same, appending the note section (the chart's own sample codes) to
// `stream`; the stream is left as it was when the reading stops.
void ReadBmsFaithful(NotePackageStream& stream, const BmsDocument& document, ChartSummary& summary,
                     const KeyMap& keyMap, const std::vector<int>& randomValues, LogSink& log);

// The same for the chart file `fileName`; throws tarnwell::Error when it
// cannot be read.
void ReadBmsFaithful(NotePackageStream& stream, const std::string& fileName, ChartSummary& summary,
                     const KeyMap& keyMap, const std::vector<int>& randomValues, LogSink& log);

} // namespace tarnwell
