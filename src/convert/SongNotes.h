#pragma once
// A chart's note section read as the chart's own sample codes, and rewritten
// to the song's sample numbers once the song's table is planned.
#include "formats/OjnNotes.h"
#include "convert/SongSamples.h"

#include <array>

namespace tarnwell {

// The sample codes that the note section's cells play, in order of time
// (first use first), and whether a playable lane (channels 2 to 8) plays
// each: the uses of PlanSongSamples. The section holds the chart's own codes.
std::vector<ChartSampleUses::Use> CollectSampleUses(const NotePackageStream& section);

// Rewrites every sample cell of the section in place: its code becomes the
// song's sample value, and a cell whose sample lies in the second bank gets
// note type 4. A code without a sample keeps a value that names no sample,
// so that a playable note stays in place, silent.
void RemapSampleCodes(NotePackageStream& section, const std::array<SongSampleRef, ChartCodeCount>& codeMap,
                      std::uint16_t silentValue);

} // namespace tarnwell
