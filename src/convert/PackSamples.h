#pragma once
// Packs a song's registered samples into its M30 container.
#include "convert/SampleSource.h"
#include "convert/SongSamples.h"
#include "core/LogSink.h"
#include "core/ReplacingFile.h"
#include "core/SongFiles.h"
#include "formats/SampleRegistry.h"

#include <exception>
#include <functional>
#include <stop_token>
#include <string>

namespace tarnwell {

// What became of the registered samples: packed as they are, converted to
// Ogg Vorbis and packed, left out because no file was found, left out because
// the file is not (or does not convert to) Ogg Vorbis. Each registered sample
// counts once. A song's samples that its table left out for want of room in
// the two banks are no registered samples: `leftOut` counts them.
struct M30PackStats {
    int packed = 0;
    int converted = 0;
    int notFound = 0;
    int unsupported = 0;
    int leftOut = 0;
    bool anyLeftOutOrConverted() const { return converted + notFound + unsupported + leftOut > 0; }
    // Counts one registered sample.
    void count(SampleOutcome outcome);
    bool operator==(const M30PackStats&) const = default;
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
// `durability` says how far the file is flushed to the disk before and
// after it replaces the earlier one.
M30PackStats WriteM30(const std::string& outputFolder, const std::string& songIdText, int scrambleIndex,
                      const SampleRegistry& samples, const std::function<void()>& onSampleDone = {},
                      const SampleOptions& options = {}, LogSink* log = nullptr, std::stop_token stop = {},
                      Durability durability = Durability::Flush);

// The same for a song's sample table, its files read from `files` (a folder
// on disk or a song folder inside an archive) in one pass: every entry whose
// file exists and is (or, with the option, converts to) Ogg Vorbis, in the
// order in which `files` delivers them (a folder: the table's order; an
// archive: the archive's); a second-bank entry as a record of codec 0, which
// plays as sample 1000 + its reference. An entry without a file counts as
// not found.
M30PackStats WriteSongM30(const SongFiles& files, const std::string& outputFolder, const std::string& songIdText,
                          int scrambleIndex, const std::vector<SongSampleEntry>& entries,
                          const std::function<void()>& onSampleDone = {}, const SampleOptions& options = {},
                          LogSink* log = nullptr, std::stop_token stop = {}, Durability durability = Durability::Flush);

// A packing ended early on request; not a failure.
struct PackingStopped : std::exception {
    const char* what() const noexcept override;
};

} // namespace tarnwell
