#pragma once
#include "formats/KeyMap.h"
#include "formats/SampleRegistry.h"
#include "convert/SampleSource.h"
#include "core/LogSink.h"
#include "core/Picture.h"

#include "core/SongFiles.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

// The values that a chart's #RANDOM lines take, as typed: whole numbers from 1
// on, separated by commas ("2,1,3"); blanks around them are allowed, and an
// empty text is an empty list. Nothing when the text is not of that form.
std::optional<std::vector<int>> ParseRandomValues(std::string_view text);

// Everything a conversion run reads, copied from the window (or the command
// line) when the run starts. Texts are UTF-8 as typed; numbers stay text until
// the run converts them, so a bad text stops the run with its own message.
struct ConversionJob {
    std::string songId;        // txtID; default "100"
    std::string formatVersion; // txtOJNFormat; default "2.9"
    std::string version;       // txtOJNVersion; default "0.0"
    int genre = 10;            // txtGenre index, 0 to 10 ("Etc")
    std::array<std::string, 3> levels;     // txtEXLvl, txtNXLvl, txtHXLvl; default "0"
    std::string title, artist, editor;
    std::array<std::string, 3> chartPaths; // EX, NX, HX as typed
    std::string outputFolder;              // txtOutput
    int scrambleIndex = 0;                 // comboOJMEncryption: 0 "None", else "Qorv"
    std::string textEncoding = "CP949";    // title, artist and editor in the OJN header
    // The charts' text encoding as the user chose it: "CP932", "CP949" or
    // "UTF-8"; empty: detected from the charts (DetectSongTextEncodings).
    std::string chartEncoding;
    PictureData loadingPicture;
    PictureData previewPicture;
    KeyMap keyMap;
    SampleRegistry samples;
    SampleOptions sampleOptions; // both off: only valid Ogg Vorbis files as registered
    // "Play as BMS players do": charts read with ReadBmsFaithful instead of
    // ParseBms; the k-th #RANDOM of a chart takes randomValues[k] (else 1).
    bool faithful = false;
    std::vector<int> randomValues;
    // A song folder's conversion: the samples come from the charts' "#WAV"
    // lines in this folder, one table for the song (not from `samples`).
    std::string songFolder;
    // A song folder inside an archive: its files are read from here, and
    // chartPaths are paths among them (songFolder then only names the song
    // in messages).
    std::shared_ptr<const SongFiles> songFiles;
    // Lines of the song's planning (the choice of charts...), logged first.
    std::vector<LogLine> songLog;
};

} // namespace tarnwell
