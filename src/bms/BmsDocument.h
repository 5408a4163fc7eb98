#pragma once
// A BMS chart read once into its lines: header commands, control lines
// (#RANDOM and kin) and channel lines, in file order, with the chart's own
// bytes. It knows nothing of what a chart is converted into.
#include "bms/ChartLines.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

enum class BmsLineKind : std::uint8_t { Header, Control, Channel };

// The header commands that the tables below collect; Other for the rest.
enum class BmsHeaderKind : std::uint8_t {
    Other,
    Wav,             // #WAVxx file
    BaseTempo,       // #BPM n
    TempoDefinition, // #BPMxx n, #EXBPMxx n
    StopDefinition,  // #STOPxx n
    LongNoteObject,  // #LNOBJ xx
    LongNoteType,    // #LNTYPE n
};

// The lines that choose which lines of a chart are read.
enum class BmsControl : std::uint8_t {
    Random, SetRandom, If, ElseIf, Else, EndIf, EndRandom,
    Switch, SetSwitch, Case, Skip, Default, EndSwitch,
};

// A line as the readers see it, made from its record when asked for: its
// name and value are views of the chart's bytes.
struct BmsLine {
    BmsLineKind kind = BmsLineKind::Header;
    BmsHeaderKind header = BmsHeaderKind::Other;
    BmsControl control = BmsControl::Random;
    // The table slot (0 to 1295) of a #WAVxx, #BPMxx, #EXBPMxx or #STOPxx line.
    std::uint16_t code = 0;
    // A channel line's channel: its two characters, a to z upper-cased.
    std::array<char, 2> channel{};
    // A channel line's measure (three digits), -1 when the line is not of the
    // form "#mmmcc:data".
    std::int32_t measure = -1;
    // 1 for the first line of the file.
    std::int64_t number = 0;
    // A header or control line's command as written, without "#" ("TITLE",
    // "wav01", "RANDOM").
    std::string_view name;
    // A header or control line's value (after the command and its blanks),
    // or a channel line's data (after the ":"), as the chart's bytes.
    std::string_view value;

    // The channel as a number when both characters are digits, else -1.
    int channelNumber() const;
};

// Where a line lies in the chart's text, its number and kind: what a
// document keeps of a line, packed (see BmsDocument). Its name, value, code,
// channel and measure are read again from the text.
struct BmsLineRecord {
    std::uint64_t start = 0;  // where its "#" stands in the text
    std::uint64_t length = 0; // its bytes from "#", the line's trailing blanks cut
    std::int64_t number = 0;
    BmsLineKind kind = BmsLineKind::Header;
    std::uint8_t detail = 0; // a header line's BmsHeaderKind, a control line's BmsControl
};

// A place in a document's packed lines: where the next line's record
// starts, and what it is counted from.
struct BmsLineCursor {
    std::size_t packed = 0;   // offset into the packed records
    std::uint64_t end = 0;    // where the line before ends in the text
    std::int64_t number = 0;  // the line before's number
};

// The definitions that channel lines refer to. Later definitions replace
// earlier ones, as in BMS players.
struct BmsDefinitions {
    std::optional<std::string_view> baseTempo;
    std::array<std::optional<std::string_view>, 1296> wav;
    std::array<std::optional<std::string_view>, 1296> tempo; // #BPMxx and #EXBPMxx
    std::array<std::optional<std::string_view>, 1296> stop;
    std::vector<std::uint16_t> longNoteObjects; // #LNOBJ codes (1 to 1295)
    std::optional<std::string_view> longNoteType;

    // Takes a header line into the tables (other lines change nothing).
    void take(const BmsLine& line);
};

// The bounds within which a line is read: a channel line of more objects
// (two-character pairs, "00" too) than any BMS player keeps, or a header line
// longer than a title or a file name can be (its bytes after "#", command and
// value), is left out instead of being expanded. So is a channel line whose
// objects (pairs other than "00") would take the chart's channel lines past
// `chartObjects`: far more than any chart plays (a dense one holds ten
// thousand or so), and each one kept costs a reading up to 500 bytes at its
// peak (one object a line, each a package of its own).
// Blocks (#RANDOM, #IF, #SWITCH and kin) nested deeper than `nestedBlocks`
// are not followed: real charts nest a few, and a chart of blocks that are
// never closed would otherwise cost a reading an entry for each. A reading
// logs at most `linesPerCause` lines of one cause (the same problem, line
// after line) and counts the rest on the last one: a chart can hold millions
// of malformed lines, and each line held costs a hundred bytes.
struct BmsLineLimits {
    std::size_t channelObjects = 100000;
    std::size_t headerValueBytes = 65536;
    std::size_t chartObjects = 100000;
    std::size_t nestedBlocks = 256;
    std::size_t linesPerCause = 1000;
};
// The limits every BmsDocument and chart reading keep to; tests lower them to
// show them with small charts.
BmsLineLimits& BmsReadingLimits();

// A line left out for passing a limit: a channel line's objects or a header
// line's bytes after "#", or a channel line past the chart's objects. Of
// the channel lines past the chart's objects only the first is listed, with
// the count of those after it.
struct BmsLeftOutLine {
    std::int64_t number = 0;
    BmsLineKind kind = BmsLineKind::Channel;
    std::size_t size = 0; // objects ("00" too; past the chart's objects: not), or value bytes
    bool pastChartObjects = false;
    std::size_t linesAfter = 0; // past the chart's objects: the channel lines left out after it
};

// Frees a chart's text: a copy, or a mapping of `mappedSize` bytes.
struct BmsTextRelease {
    std::size_t mappedSize = 0;
    void operator()(char* text) const;
};

class BmsDocument;

// A document's lines in file order, each made from its record when read:
// iterate by value (`for (const BmsLine& line : document.lines())`). Going
// through them in order is cheap; `[index]` walks from the nearest of the
// places kept for every BmsLines::Stride lines.
class BmsLines {
public:
    static constexpr std::size_t Stride = 64;

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = BmsLine;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = BmsLine;

        Iterator() = default;
        Iterator(const BmsDocument* document, std::size_t index, BmsLineCursor cursor);
        BmsLine operator*() const;
        Iterator& operator++();
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }
        // Its place among the document's lines.
        std::size_t index() const { return index_; }

    private:
        void decode();

        const BmsDocument* document_ = nullptr;
        std::size_t index_ = 0;
        BmsLineCursor next_; // after the current line
        BmsLineRecord record_;
    };

    explicit BmsLines(const BmsDocument& document) : document_(&document) {}
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    BmsLine operator[](std::size_t index) const;
    BmsLine back() const { return (*this)[size() - 1]; }
    Iterator begin() const;
    Iterator end() const;

private:
    const BmsDocument* document_;
};

class BmsDocument {
public:
    // Reads the chart at `path`; throws tarnwell::Error ("Cannot open the
    // chart ...", "Cannot read the chart ...") when it cannot be read.
    // A UTF-16 chart (byte-order mark FF FE or FE FF) is read as its text,
    // in UTF-8. `name` (the file's) is what messages call the chart.
    static BmsDocument Read(const std::string& path);
    static BmsDocument FromBytes(std::string_view bytes, std::string name = {});

    BmsDocument(BmsDocument&&) = default;
    BmsDocument& operator=(BmsDocument&&) = default;
    BmsDocument(const BmsDocument&) = delete;
    BmsDocument& operator=(const BmsDocument&) = delete;

    // Header, control and channel lines in file order; other lines (blank
    // ones, comments) are only counted in the line numbers.
    BmsLines lines() const { return BmsLines(*this); }
    // The value of the last header line with this command (letters in either
    // case), as the chart's bytes.
    std::optional<std::string_view> header(std::string_view name) const;
    // The tables from every header line, whichever #IF branch it stands in.
    const BmsDefinitions& definitions() const { return *definitions_; }
    // The size of the chart file in bytes.
    std::size_t size() const { return textSize_; }
    // The lines left out for passing BmsReadingLimits, in file order.
    const std::vector<BmsLeftOutLine>& leftOutLines() const { return leftOut_; }
    // The chart's file name as given to Read or FromBytes (may be empty).
    const std::string& name() const { return name_; }
    // Why these bytes are no BMS chart at all (zero bytes, which no text
    // holds, or not one line beginning with "#"); nothing for a chart.
    std::optional<std::string> notChartReason() const;

private:
    friend class BmsLines;
    friend class BmsLines::Iterator;
    BmsDocument() = default;
    void read();
    void addLine(std::string_view line);
    void pack(const BmsLineRecord& record);
    // Reads the record at `cursor` and moves the cursor past it.
    BmsLineRecord unpack(BmsLineCursor& cursor) const;
    // The line of `record`, read from the text.
    BmsLine line(const BmsLineRecord& record) const;
    // Replaces a UTF-16 text by its UTF-8 reading.
    void decodeUtf16();

    // The text the lines point into (the file, with CRs dropped where they
    // stood): a copy of the file, or (large charts on Linux) a private
    // mapping of it.
    std::unique_ptr<char, BmsTextRelease> text_;
    std::size_t textSize_ = 0;
    // The lines' records, a few bytes each (lines can be as short as "#A"):
    // a byte of kind, detail and a small step of line number, then as
    // 7-bit groups the larger step of line number, the bytes between the
    // line before and this one, and the length. Then the cursor before every
    // BmsLines::Stride-th line.
    std::vector<std::uint8_t> packed_;
    BmsLineCursor packEnd_;
    std::size_t lineCount_ = 0;
    std::vector<BmsLineCursor> strides_;
    std::unique_ptr<BmsDefinitions> definitions_;
    std::int64_t lineNumber_ = 0;
    std::size_t objects_ = 0; // in the channel lines kept, "00" not counted
    std::vector<BmsLeftOutLine> leftOut_;
    std::optional<std::size_t> pastChartObjects_; // the first such line's entry in leftOut_
    std::string name_;
    chart_lines::ChartLook look_;
};

} // namespace tarnwell
