#include "cli/Cli.h"

#include "formats/OjnNotes.h"
#include "convert/ConversionRun.h"
#include "core/TerminalText.h"
#include "core/TextEncoding.h"
#include "core/WholeFile.h"
#include "formats/M30Reader.h"
#include "formats/OjnReader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace tarnwell::cli {

namespace {

std::string jsonString(const std::string& utf8)
{
    std::string out = "\"";
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string jsonNumber(double value)
{
    return std::isfinite(value) ? FormatGeneral15(value) : "null";
}

template <typename Array>
std::string listOf(const Array& values, const char* separator)
{
    std::string out;
    for (const auto& v : values)
        out += (out.empty() ? "" : separator) + std::to_string(static_cast<long long>(v.get()));
    return out;
}

// A note section lists at most this many packages and, once its listed
// packages hold this many cells with something in them, no further package:
// no chart comes near either, a damaged file can hold millions. The rest is
// counted instead of listed.
constexpr std::size_t ListedPackages = 100000;
constexpr std::size_t ListedCells = 100000;

// How many of a section's packages are listed (the rest: how many cells
// with something in them they hold).
struct SectionListing {
    std::size_t packages = 0;
    std::size_t restCells = 0;
};

bool cellInUse(const OjnPackageView& p, std::size_t c)
{
    return ojn_channel::HoldsFloats(p.channel) ? p.tempoAt(c) != 0.0f : p.sampleAt(c) != 0;
}

std::size_t filledCells(const OjnPackageView& p)
{
    std::size_t count = 0;
    for (std::size_t c = 0; c < p.cellCount(); ++c)
        count += cellInUse(p, c) ? 1 : 0;
    return count;
}

// Walks a note section once: lists its packages with `list` up to the
// limits above and counts the cells in use of the rest.
template <typename List>
SectionListing listSection(std::span<const std::uint8_t> section, const List& list)
{
    SectionListing listing;
    std::size_t cells = 0;
    ForEachNotePackage(section, [&](const OjnPackageView& p) {
        if (listing.packages == ListedPackages || cells >= ListedCells)
            listing.restCells += filledCells(p);
        else {
            cells += filledCells(p);
            ++listing.packages;
            list(p);
        }
    });
    return listing;
}

// A text field decoded from the code page readers of these files use.
std::string headerText(const std::span<const std::uint8_t> field)
{
    return DecodeTextField(field, DefaultTextEncoding);
}

std::string channelRole(std::uint16_t channel)
{
    if (channel == ojn_channel::MeasureLength)
        return "measure length";
    if (channel == ojn_channel::Tempo)
        return "tempo";
    if (ojn_channel::IsLane(channel))
        return "lane " + std::to_string(channel - ojn_channel::FirstLane + 1);
    return "background";
}

void printOjn(const std::string& path, const OjnFileView& file, bool json)
{
    const OjnHeader& h = file.header;
    const int genre = h.genre;
    const std::string genreName = genre >= 0 && genre < static_cast<int>(OjnGenres.size())
        ? std::string(OjnGenres[static_cast<std::size_t>(genre)]) : "unknown";
    std::ostringstream out;
    if (json) {
        out << "{\"type\":\"ojn\",\"file\":" << jsonString(DecodeText(path, "UTF-8"))
            << ",\"fileSize\":" << file.fileSize << ",\"header\":{"
            << "\"songId\":" << h.songId.get() << ",\"signature\":\"ojn\""
            << ",\"formatVersion\":" << jsonNumber(h.formatVersion.get()) << ",\"genre\":" << genre
            << ",\"genreName\":" << jsonString(genreName) << ",\"bpm\":" << jsonNumber(h.bpm.get())
            << ",\"level\":[" << listOf(h.level, ",") << "]"
            << ",\"eventCount\":[" << listOf(h.eventCount, ",") << "]"
            << ",\"noteCount\":[" << listOf(h.noteCount, ",") << "]"
            << ",\"lastMeasure\":[" << listOf(h.lastMeasure, ",") << "]"
            << ",\"packageCount\":[" << listOf(h.packageCount, ",") << "]"
            << ",\"extraCode\":" << h.extraCode.get() << ",\"extraSongId\":" << h.extraSongId.get()
            << ",\"extraBytes\":[";
        for (std::size_t i = 0; i < h.extraBytes.size(); ++i)
            out << (i ? "," : "") << static_cast<int>(h.extraBytes[i]);
        out << "],\"previewSize\":" << h.previewSize.get() << ",\"version\":" << jsonNumber(h.version.get())
            << ",\"title\":" << jsonString(headerText(h.title)) << ",\"artist\":" << jsonString(headerText(h.artist))
            << ",\"editor\":" << jsonString(headerText(h.editor))
            << ",\"sampleFile\":" << jsonString(headerText(h.sampleFile)) << ",\"loadingSize\":" << h.loadingSize.get()
            << ",\"durationSeconds\":[" << listOf(h.durationSeconds, ",") << "]"
            << ",\"noteOffset\":[" << listOf(h.noteOffset, ",") << "]"
            << ",\"pictureOffset\":" << h.pictureOffset.get() << "},\"difficulties\":[";
        for (std::size_t d = 0; d < 3; ++d) {
            out << (d ? "," : "") << "{\"name\":\"" << DifficultyNames[d] << "\",\"packages\":[";
            bool firstPackage = true;
            const SectionListing listing = listSection(file.sections[d], [&](const OjnPackageView& p) {
                out << (firstPackage ? "" : ",") << "{\"measure\":" << p.measure << ",\"channel\":" << p.channel
                    << ",\"cellCount\":" << p.cellCount()
                    << (p.channel == ojn_channel::Tempo ? ",\"tempo\":["
                        : p.channel == ojn_channel::MeasureLength ? ",\"measureLength\":[" : ",\"notes\":[");
                firstPackage = false;
                bool firstCell = true;
                for (std::size_t c = 0; c < p.cellCount(); ++c) {
                    if (!cellInUse(p, c))
                        continue;
                    if (ojn_channel::HoldsFloats(p.channel)) {
                        out << (firstCell ? "" : ",") << "{\"cell\":" << c
                            << (p.channel == ojn_channel::Tempo ? ",\"bpm\":" : ",\"fraction\":")
                            << jsonNumber(p.tempoAt(c)) << "}";
                    } else {
                        out << (firstCell ? "" : ",") << "{\"cell\":" << c << ",\"sample\":" << p.sampleAt(c)
                            << ",\"volumePan\":" << static_cast<int>(p.volumePanAt(c)) << ",\"noteType\":"
                            << static_cast<int>(p.noteTypeAt(c)) << ",\"type\":"
                            << jsonString(NoteTypeName(p.noteTypeAt(c))) << "}";
                    }
                    firstCell = false;
                }
                out << "]}";
            });
            out << "]";
            if (listing.packages < file.packageCounts[d])
                out << ",\"notListed\":{\"packages\":" << file.packageCounts[d] - listing.packages
                    << ",\"cells\":" << listing.restCells << "}";
            out << "}";
        }
        out << "]}\n";
    } else {
        out << "OJN file \"" << path << "\" (" << file.fileSize << " bytes)\n"
            << "Header:\n"
            << "  songId: " << h.songId.get() << "\n"
            << "  signature: \"ojn\"\n"
            << "  formatVersion: " << FormatGeneral15(h.formatVersion.get()) << "\n"
            << "  genre: " << genre << " (" << genreName << ")\n"
            << "  bpm: " << FormatGeneral15(h.bpm.get()) << "\n"
            << "  level: " << listOf(h.level, " ") << "\n"
            << "  eventCount: " << listOf(h.eventCount, " ") << "\n"
            << "  noteCount: " << listOf(h.noteCount, " ") << "\n"
            << "  lastMeasure: " << listOf(h.lastMeasure, " ") << "\n"
            << "  packageCount: " << listOf(h.packageCount, " ") << "\n"
            << "  extraCode: " << h.extraCode.get() << "\n"
            << "  extraSongId: " << h.extraSongId.get() << "\n"
            << "  extraBytes:";
        for (const auto b : h.extraBytes)
            out << " " << static_cast<int>(b);
        out << "\n"
            << "  previewSize: " << h.previewSize.get() << "\n"
            << "  version: " << FormatGeneral15(h.version.get()) << "\n"
            << "  title: \"" << TerminalText(headerText(h.title)) << "\"\n"
            << "  artist: \"" << TerminalText(headerText(h.artist)) << "\"\n"
            << "  editor: \"" << TerminalText(headerText(h.editor)) << "\"\n"
            << "  sampleFile: \"" << TerminalText(headerText(h.sampleFile)) << "\"\n"
            << "  loadingSize: " << h.loadingSize.get() << "\n"
            << "  durationSeconds: " << listOf(h.durationSeconds, " ") << "\n"
            << "  noteOffset: " << listOf(h.noteOffset, " ") << "\n"
            << "  pictureOffset: " << h.pictureOffset.get() << "\n";
        for (std::size_t d = 0; d < 3; ++d) {
            out << DifficultyNames[d] << " note section at " << h.noteOffset[d].get() << ": "
                << file.packageCounts[d] << " packages\n";
            const SectionListing listing = listSection(file.sections[d], [&](const OjnPackageView& p) {
                out << "  measure " << p.measure << ", channel " << p.channel << " (" << channelRole(p.channel)
                    << "), " << p.cellCount() << " cells:";
                bool any = false;
                for (std::size_t c = 0; c < p.cellCount(); ++c) {
                    if (!cellInUse(p, c))
                        continue;
                    out << (any ? ";" : "") << " cell " << c;
                    if (p.channel == ojn_channel::Tempo)
                        out << " tempo " << FormatGeneral15(p.tempoAt(c));
                    else if (p.channel == ojn_channel::MeasureLength)
                        out << " length " << FormatGeneral15(p.tempoAt(c));
                    else
                        out << " sample " << p.sampleAt(c) << " " << NoteTypeName(p.noteTypeAt(c));
                    any = true;
                }
                out << (any ? "\n" : " none\n");
            });
            if (listing.packages < file.packageCounts[d])
                out << "  (not listed: the next " << file.packageCounts[d] - listing.packages
                    << " packages, with " << listing.restCells << " cells in use; a note section lists up to "
                    << ListedPackages << " packages and " << ListedCells << " cells)\n";
        }
        out << "Pictures: loading picture " << h.loadingSize.get() << " bytes at " << h.pictureOffset.get()
            << ", preview image " << h.previewSize.get() << " bytes at "
            << static_cast<long long>(h.pictureOffset.get()) + h.loadingSize.get() << "\n";
    }
    std::fputs(out.str().c_str(), stdout);
}

// Takes the file by value: each sample is descrambled in place.
void printM30(const std::string& path, M30File file, bool json)
{
    std::ostringstream out;
    if (json) {
        out << "{\"type\":\"ojm\",\"file\":" << jsonString(DecodeText(path, "UTF-8")) << ",\"fileSize\":"
            << file.fileSize << ",\"header\":{\"signature\":\"M30\",\"version\":" << file.version
            << ",\"encryption\":" << file.encryption << ",\"sampleCount\":" << file.sampleCount
            << ",\"dataOffset\":" << file.dataOffset << ",\"payloadSize\":" << file.payloadSize
            << ",\"reserved\":" << file.reserved << "},\"samples\":[";
    } else {
        out << "OJM (M30) file \"" << path << "\" (" << file.fileSize << " bytes)\n"
            << "Header:\n"
            << "  signature: \"M30\"\n"
            << "  version: " << file.version << "\n"
            << "  encryption: " << file.encryption << "\n"
            << "  sampleCount: " << file.sampleCount << "\n"
            << "  dataOffset: " << file.dataOffset << "\n"
            << "  payloadSize: " << file.payloadSize << "\n"
            << "  reserved: " << file.reserved << "\n";
    }
    for (std::size_t i = 0; i < file.samples.size(); ++i) {
        M30SampleRecord& s = file.samples[i];
        const bool known = Descramble(s.data, file.encryption);
        const OggVorbisProbe probe = known ? ProbeOggVorbis(s.data) : OggVorbisProbe{};
        const std::string name = DecodeText(s.name, "UTF-8");
        if (json) {
            out << (i ? "," : "") << "{\"name\":" << jsonString(name) << ",\"size\":" << s.size
                << ",\"kind\":" << s.kind << ",\"subKind\":" << s.subKind << ",\"flag\":" << s.flag
                << ",\"reference\":" << s.reference << ",\"decodedBytes\":" << s.decodedBytes
                << ",\"oggVorbis\":" << (probe.valid ? "true" : "false");
            if (probe.valid)
                out << ",\"channels\":" << probe.channels << ",\"frames\":" << probe.frames;
            out << "}";
        } else {
            out << "Sample " << i + 1 << ": name \"" << TerminalText(name) << "\", size " << s.size << ", kind " << s.kind
                << ", subKind " << s.subKind << ", flag " << s.flag << ", reference " << s.reference
                << ", decodedBytes " << s.decodedBytes << ", Ogg Vorbis: ";
            if (probe.valid)
                out << "yes (" << probe.channels << " channels, " << probe.frames << " frames)\n";
            else
                out << (known ? "no\n" : "no (unknown encryption)\n");
        }
    }
    if (json)
        out << "]}\n";
    std::fputs(out.str().c_str(), stdout);
}

bool endsWithOjm(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".ojm";
}

} // namespace

int RunInspect(const std::vector<std::string>& args)
{
    std::string path;
    bool json = false;
    ChartPngRequest picture;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(HelpText, stdout);
            return ExitOk;
        }
        if (arg == "--json")
            json = true;
        else if (TakeChartPngOption(args, i, picture))
            continue;
        else if (arg.starts_with("-") && arg != "-")
            throw UsageError("unknown option \"" + arg + "\".");
        else if (!path.empty())
            throw UsageError("inspect takes one file.");
        else
            path = arg;
    }
    if (path.empty())
        throw UsageError("inspect needs a file.");
    if (picture.wanted())
        return WriteChartPng(path, picture, json);

    const WholeFileBytes file(path);
    const std::span<const std::uint8_t> bytes = file.bytes();
    const bool m30 = bytes.size() >= 4 && std::memcmp(bytes.data(), "M30", 4) == 0;
    if (m30 || endsWithOjm(path))
        printM30(path, ParseM30(bytes, path), json);
    else
        printOjn(path, ViewOjn(bytes, path), json);
    return ExitOk;
}

} // namespace tarnwell::cli
