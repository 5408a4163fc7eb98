// tarnwell-cli: converts BMS charts into an O2Jam song (o2ma<ID>.ojn and
// .ojm) and inspects such files.
#include "cli/Cli.h"

#include "core/Product.h"
#include "core/TerminalText.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#if defined(__GLIBC__)
#include <unistd.h>
#endif

using namespace tarnwell::cli;

namespace tarnwell::cli {

const char* const HelpText = R"(Usage:
  tarnwell-cli convert [options]
  tarnwell-cli song FOLDER [options]
  tarnwell-cli library SOURCE... --output DIR [--first-id N] [--jobs J]
                               [--report FILE] [--max-song-size SIZE]
                               [--max-song-entries N] [--sound-check]
  tarnwell-cli inspect FILE [--json]
  tarnwell-cli inspect FILE.ojn --png OUT.png [--difficulty EX|NX|HX]
                               [--pixels-per-second N]
  tarnwell-cli render SOURCE [--difficulty EX|NX|HX] [--output FILE]
                               [--start SECONDS] [--length SECONDS]
  tarnwell-cli render FILE.ojn --compare CHART_OR_FOLDER [--difficulty EX|NX|HX]
  tarnwell-cli --help
  tarnwell-cli --version

convert: reads up to three BMS charts and writes o2ma<ID>.ojn and
o2ma<ID>.ojm into the output folder. The log lines of the conversion go to
standard output, one per line; errors go to standard error.

  --id TEXT              song ID (default 100); the files are named o2ma<TEXT>
  --title TEXT           song title
  --artist TEXT          artist
  --editor TEXT          chart editor
  --genre NAME_OR_INDEX  Ballad, Rock, Dance, Techno, HipHop, Soul, Jazz, Funk,
                         Classical, Traditional or Etc, or their index 0 to 10
                         (default Etc)
  --format-version TEXT  OJN format version (default 2.9)
  --version TEXT         song version (default 0.0)
  --ex FILE              BMS chart of the EX difficulty
  --nx FILE              BMS chart of the NX difficulty
  --hx FILE              BMS chart of the HX difficulty
  --ex-level TEXT        EX level (default 0)
  --nx-level TEXT        NX level (default 0)
  --hx-level TEXT        HX level (default 0)
  --output DIR           existing output folder (default: the current folder)
  --preview FILE         preview image (80 x 80, BMP or JPEG), written unchanged
  --loading FILE         loading picture (400 x 300, BMP or JPEG), written unchanged
  --keymap PRESET        key map preset: Default, Scratchy, R-Scratchy,
                         Default P2, Scratchy P2, R-Scratchy P2 or Half-Half
                         (default Scratchy)
  --map CH=LANE          after the preset, sends BMS key channel CH (11-19,
                         21-29; the long notes of 51-59, 61-69 follow) to
                         O2Jam lane LANE (2 to 8, left to right) or drops it
                         (-1); repeatable
  --text-encoding NAME   code page of title, artist and editor in the OJN
                         header: CP949 (default), UTF-8, Shift_JIS,
                         Windows-1252 or another name iconv knows
  --samples-from BMS     registers the samples of the "#WAV" lines of BMS;
                         repeatable
  --chart-encoding ENC   the encoding of the charts' text: auto (detected
                         from all the charts together), CP932 (Shift_JIS),
                         CP949 (EUC-KR) or UTF-8; with it, the "#WAV" names
                         of --samples-from are read in it (default: the
                         names as written)
  --sample SLOT=FILE     registers FILE in sample slot SLOT (1 to 999);
                         repeatable
  --scramble             scrambles the samples in the OJM file ("Qorv")
  --convert-samples [QUALITY]
                         encodes samples that are not Ogg Vorbis (WAV, MP3,
                         FLAC, WMA and other formats FFmpeg reads) to Ogg
                         Vorbis for the OJM file; QUALITY -0.1 to 1
                         (default 0.5, as oggenc -q 5); sample files are not
                         changed
  --find-samples         looks a sample file that does not exist up by the
                         same name with .ogg, .wav, .mp3, .flac or .wma
  --faithful             "Play as BMS players do": measure lengths, stops,
                         #LNOBJ long notes, every background layer, exact
                         positions, one #RANDOM branch and each chart's own
                         start tempo (off by default)
  --random V1,V2,...     with --faithful, the values that the charts'
                         #RANDOM lines take, in the order they stand
                         (default 1 each)

  Sample imports run in the order in which they stand on the command line.
  A level, ID or version that is not a number is refused before the run.

song: converts a BMS song folder in one step: its charts (.bms, .bme, .bml)
for EX, NX and HX (the easiest, the middle one and the hardest of the
single-play charts; a missing difficulty plays the nearest chart), title,
artist, editor, genre and levels from their headers, the loading and preview
pictures from #STAGEFILE and #BANNER, and one sample table for the song from
the charts' #WAV lines (files of the same bytes stored once; two banks of
1,000 samples, those heard on lanes first). Charts are read as BMS players do
(--faithful); other sample formats are converted to Ogg Vorbis, and missing
samples looked up by other extensions. Paths that lead out of the folder are
not read.

  --id ID                song ID, from 1 on; default: the lowest from 100 on
                         whose o2ma<ID>.ojn is not in the output folder
  --output DIR, --title, --artist, --editor, --genre, --format-version,
  --version, --ex/--nx/--hx FILE, --ex-level/--nx-level/--hx-level,
  --keymap, --map, --text-encoding, --scramble, --random, --preview,
  --loading              as for convert: override what the folder gives
  --chart-encoding ENC   the encoding the charts' title, artist and other
                         texts are read in: auto (default: detected from
                         all the charts together), CP932 (Shift_JIS), CP949
                         (EUC-KR) or UTF-8

library: converts every song of a library as song does, several at once. A
SOURCE is a folder (every folder below it that holds charts is a song, and
every archive below it is read too) or an archive (.zip, .7z, .rar, .tar,
.tar.gz and other compressed tars), read without unpacking it to disk. The
output folder keeps a manifest (tarnwell-library.json) of each song's source
and ID: a rerun converts only new and changed songs, under the IDs they had.
Progress shows on stderr; the files written for each song and a table of the
songs follow on stdout.

  --output DIR           the output folder (made when missing); required
  --first-id N           new songs take the lowest free IDs from N (default 100)
  --jobs J               songs converted at once (default: the usable cores)
  --report FILE          also writes the table to FILE, as JSON (.json) or
                         CSV (.csv)
  --max-song-size SIZE   a song inside an archive that unpacks to more (bytes,
                         or with K, M, G) is refused unread (default 2G)
  --max-song-entries N   the same for a song of more files (default 20000)
  --chart-encoding ENC   as for song, for every song (a song converted before
                         under another choice converts again)
  --sound-check          hears each converted song against its charts (as
                         render --compare does) and adds a Sound column to
                         the table and the report: its lowest score of the
                         three difficulties

  Exit codes: 0 every song converted or unchanged; 2 some failed (each named
  in the table with its reason); 1 nothing could be done.

inspect: prints the header fields of an OJN file and each difficulty's note
packages, or the header and the sample records of an OJM (M30) file and
whether each sample opens as Ogg Vorbis.

  --json                 prints the same as one JSON object
  --png OUT.png          draws the chart of an OJN file into OUT.png instead:
                         the seven lanes of each difficulty side by side, time
                         running upwards, measure lines, tempo changes and
                         measure lengths; a note whose sample is not in the
                         OJM file beside it (named in the header) has a red
                         frame; without that file the samples are not checked
  --difficulty EX|NX|HX  draws that difficulty alone (default: all three)
  --pixels-per-second N  the picture's time scale (default 60); very long
                         charts are drawn with fewer, up to 32000 pixels tall

render: plays a song into a sound file (stereo, 44.1 kHz, 16 bits): an .ojn
file with the .ojm file its header names, a BMS chart read as BMS players do
with its folder's samples, or a song folder (the chart that song chooses for
the difficulty). Every sound starts its sample at its time; a sample started
again on its lane cuts off the one before, background sounds layer; the mix
has a fixed gain of -6 dB and a soft limit above -1 dBFS.

  --difficulty EX|NX|HX  the difficulty to play (default HX)
  --output FILE          .wav, .ogg or .flac (default: SOURCE's name with
                         -<DIFFICULTY>.wav, in the current folder)
  --start SECONDS        from that time on (default 0)
  --length SECONDS       that long (default: to the end)
  --compare CHART_OR_FOLDER
                         plays the .ojn file and the chart or song folder it
                         was converted from, and prints per difficulty how
                         alike they sound: the correlation of their loudness
                         in 10 ms frames (0 to 1), the largest time offset
                         between matching onsets, and the notes whose sample
                         is absent on either side; exit code 2 when a
                         difficulty scores below 0.98

Exit codes: 0 done; 1 the run stopped (nothing written) or the file could not
be inspected; 2 an output file could not be written (the run went on);
64 bad arguments.
)";

std::string WroteLine(const std::vector<std::string>& fileNames, const std::string& folder)
{
    std::string line = "  - Wrote ";
    for (std::size_t i = 0; i < fileNames.size(); ++i)
        line += (i == 0 ? "" : i + 1 == fileNames.size() ? " and " : ", ") + fileNames[i];
    return line + " in " + folder + ".";
}

namespace {

// Qt's own messages on stderr. Its picture readers' remarks (libpng's "iCCP"
// warnings, its errors) are not shown: a picture that does not decode is one
// warning line in the song's log, with the reader's reason. Nor is its notice
// about the runtime folder, which drawing without a display does not use.
// Either would break the log and the progress line. Anything else shows as
// Qt shows it.
void qtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const std::string_view category(context.category ? context.category : "");
    const bool pictureReader = category == "qt.gui.imageio" || category.starts_with("qt.gui.imageio.")
        || message.startsWith(QLatin1String("libpng "));
    const bool runtimeFolder = message.startsWith(QLatin1String("QStandardPaths: "));
    if (type != QtFatalMsg && (pictureReader || runtimeFolder))
        return;
    const QByteArray text = message.toLocal8Bit();
    if (!category.empty() && category != "default")
        std::fprintf(stderr, "%s: %s\n", std::string(category).c_str(), text.constData());
    else
        std::fprintf(stderr, "%s\n", text.constData());
    if (type == QtFatalMsg)
        std::abort();
}

#if defined(__GLIBC__)
// libpng prints its errors itself, past Qt's message handler ("libpng error:
// Read Error"): the picture that does not decode is reported in the log
// already. The C stderr becomes a line-buffered stream that drops such lines
// and passes every other byte on to the same file.
struct StderrFilter {
    bool atLineStart = true;
    bool dropping = false;
};

ssize_t writeFiltered(void* cookie, const char* data, std::size_t size)
{
    auto& filter = *static_cast<StderrFilter*>(cookie);
    const std::string_view text(data, size);
    for (std::size_t at = 0; at < size;) {
        if (filter.atLineStart)
            filter.dropping = text.substr(at).starts_with("libpng ");
        const std::size_t newline = text.find('\n', at);
        const std::size_t end = newline == std::string_view::npos ? size : newline + 1;
        for (std::size_t from = at; !filter.dropping && from < end;) {
            const ssize_t written = ::write(STDERR_FILENO, data + from, end - from);
            if (written <= 0)
                return static_cast<ssize_t>(size); // stderr is gone: nothing to tell
            from += static_cast<std::size_t>(written);
        }
        filter.atLineStart = newline != std::string_view::npos;
        at = end;
    }
    return static_cast<ssize_t>(size);
}

void filterStderr()
{
    static StderrFilter filter;
    if (FILE* filtered = ::fopencookie(&filter, "w", {nullptr, writeFiltered, nullptr, nullptr})) {
        std::setvbuf(filtered, nullptr, _IOLBF, BUFSIZ);
        stderr = filtered;
    }
}
#else
void filterStderr() {}
#endif

} // namespace

} // namespace tarnwell::cli

int main(int argc, char** argv)
{
    qInstallMessageHandler(qtMessage);
    filterStderr();
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty())
            throw UsageError("a command is missing: convert, song, library, inspect or render.");
        const std::string command = args.front();
        args.erase(args.begin());
        if (command == "--help" || command == "-h" || command == "help") {
            std::fputs(HelpText, stdout);
            return ExitOk;
        }
        if (command == "--version") {
            std::printf("%s\n", tarnwell::ProductTitle);
            return ExitOk;
        }
        if (command == "convert")
            return RunConvert(args);
        if (command == "inspect")
            return RunInspect(args);
        if (command == "song")
            return RunSong(args);
        if (command == "library")
            return RunLibraryCommand(args);
        if (command == "render")
            return RunRender(args);
        throw UsageError("unknown command \"" + command + "\": use convert, song, library, inspect or render.");
    } catch (const UsageError& error) {
        std::fprintf(stderr, "tarnwell-cli: %s\nTry 'tarnwell-cli --help'.\n", error.what());
        return ExitUsage;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", tarnwell::TerminalText(error.what()).c_str());
        return ExitStopped;
    }
}
