#pragma once
#include "core/LogSink.h"
#include "formats/SampleRegistry.h"

#include <string>

namespace tarnwell {

// Batch import: registers the file of every "#WAV" line of the BMS chart at
// `path` in the slot its two-character code names, in file order (the last
// line for a slot decides its file; the slot keeps the place its first
// registration gave it). The registered path is the chart's folder part
// followed by the line's upper-cased file text; the files are not looked for.
// A line whose code names no slot 1 to 999 registers nothing and logs the
// warning "#WAV line N names no sample slot 1 to 999.".
// Throws tarnwell::Error naming the file and the reason when the chart cannot
// be read; slots registered from earlier lines stay.
// `fileTextEncoding`: when given ("CP932"...), a file text that is not UTF-8
// is decoded from it to UTF-8 before it is upper-cased (for files named in
// UTF-8 by a chart written in a code page).
void ParseBmsSamples(SampleRegistry& registry, const std::string& path, LogSink& log,
                     const std::string& fileTextEncoding = {});

} // namespace tarnwell
