#pragma once
// Packs a song's registered samples into its M30 container.
#include "convert/SampleSource.h"
#include "core/LogSink.h"
#include "formats/SampleRegistry.h"

#include <exception>
#include <functional>
#include <stop_token>
#include <string>

namespace tarnwell {

// What became of the registered samples: packed as they are, converted to
// Ogg Vorbis and packed, left out because no file was found, left out because
// the file is not (or does not convert to) Ogg Vorbis. Each registered sample
// counts once.
struct M30PackStats {
    int packed = 0;
    int converted = 0;
    int notFound = 0;
    int unsupported = 0;
    bool anyLeftOutOrConverted() const { return converted + notFound + unsupported > 0; }
};

// Writes <outputFolder>/o2ma<songIdText>.ojm: every registered, existing,
// valid Ogg Vorbis sample of `samples` (type "OGG"), in registry order,
// scrambled when scrambleIndex is not 0. Entries whose file is missing, of
// another type or not Ogg Vorbis are left out without a message. Each sample
// file is read once, one sample in memory at a time. Throws tarnwell::Error on
// failure; an earlier file of that name is then left untouched.
// `onSampleDone` is called after each registered sample, packed or left out.
//
// With `options` on, missing files are also looked up by other extensions and
// samples that are not Ogg Vorbis are converted; a sample that exists but is
// left out then gets a warning line in `log`. The look-ahead (finding,
// measuring, converting) runs on the process-wide WorkPool, shared by every
// packing under way.
//
// When `stop` is requested, the packing ends before its next sample by
// throwing PackingStopped; no file is written and an earlier one stays.
M30PackStats WriteM30(const std::string& outputFolder, const std::string& songIdText, int scrambleIndex,
                      const SampleRegistry& samples, const std::function<void()>& onSampleDone = {},
                      const SampleOptions& options = {}, LogSink* log = nullptr, std::stop_token stop = {});

// A packing ended early on request; not a failure.
struct PackingStopped : std::exception {
    const char* what() const noexcept override;
};

} // namespace tarnwell
