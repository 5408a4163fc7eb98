/*
 * Loads a BMS chart's text and indexes its '#' lines in a compact form. Read maps large files on
 * Linux or reads them into a buffer, FromBytes copies given bytes, and both end in read(), which
 * turns UTF-16 text into UTF-8 and passes each line to addLine. addLine lists lines over the
 * BmsReadingLimits in leftOut_, packs the rest into packed_ as variable-length records of kind,
 * detail, line number, offset and length, and feeds header lines to the definitions. A cursor
 * saved every Stride records lets BmsLines reach any line by unpacking at most Stride records, and
 * line() parses a record's text again on demand, so every BmsLine's views point into text_.
 */
#include "bms/BmsDocument.h"

#include "bms/CalculationsUnit.h"
#include "bms/ChartLines.h"
#include "core/Error.h"
#include "core/FileHandle.h"
#include "core/TextEncoding.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <utility>

#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnwell {

namespace {

struct ControlName {
    std::string_view name;
    BmsControl control;
};

// Compared by addLine with exact equality against the upper-cased command, so "IFX" matches
// nothing; each BmsControl value is packed into the record's four detail bits and must stay below
// 16.
constexpr ControlName ControlNames[] = {
    {"RANDOM", BmsControl::Random}, {"SETRANDOM", BmsControl::SetRandom}, {"IF", BmsControl::If},
    {"ELSEIF", BmsControl::ElseIf}, {"ELSE", BmsControl::Else},           {"ENDIF", BmsControl::EndIf},
    {"ENDRANDOM", BmsControl::EndRandom}, {"SWITCH", BmsControl::Switch}, {"SETSWITCH", BmsControl::SetSwitch},
    {"CASE", BmsControl::Case},     {"SKIP", BmsControl::Skip},           {"DEF", BmsControl::Default},
    {"ENDSW", BmsControl::EndSwitch},
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The header kind and table slot of an upper-cased command name.
std::pair<BmsHeaderKind, std::uint16_t> classify(std::string_view name)
{
    // A numbered definition's slot is the base-36 value of the characters after the prefix; slot 0
    // makes the line Other, so "WAV00" defines nothing while "WAV01" gets kind Wav and code 1.
    const auto coded = [&](std::size_t prefixLength, BmsHeaderKind kind) -> std::pair<BmsHeaderKind, std::uint16_t> {
        const std::uint16_t code = Base36ToInt(name.substr(prefixLength));
        return {code == 0 ? BmsHeaderKind::Other : kind, code};
    };
    // Exact "BPM" is tested before the five-character "BPMxx" form, and the size checks leave
    // names such as "BPM123" as Other.
    if (name == "BPM")
        return {BmsHeaderKind::BaseTempo, 0};
    if (name == "LNOBJ")
        return {BmsHeaderKind::LongNoteObject, 0};
    if (name == "LNTYPE")
        return {BmsHeaderKind::LongNoteType, 0};
    if (name.size() == 5 && name.starts_with("WAV"))
        return coded(3, BmsHeaderKind::Wav);
    if (name.size() == 5 && name.starts_with("BPM"))
        return coded(3, BmsHeaderKind::TempoDefinition);
    if (name.size() == 7 && name.starts_with("EXBPM"))
        return coded(5, BmsHeaderKind::TempoDefinition);
    if (name.size() == 6 && name.starts_with("STOP"))
        return coded(4, BmsHeaderKind::StopDefinition);
    return {BmsHeaderKind::Other, 0};
}

// A header line's command ends at its first blank, its value starts after
// the blanks that follow.
std::pair<std::string_view, std::string_view> nameAndValue(std::string_view line)
{
    // Index 0 is the '#', so the scan starts at 1: "#WAV01  kick.wav" gives name "WAV01" and value
    // "kick.wav"; a line with no blank has an empty value.
    std::size_t nameEnd = 1;
    while (nameEnd < line.size() && !isBlank(line[nameEnd]))
        ++nameEnd;
    std::size_t valueStart = nameEnd;
    while (valueStart < line.size() && isBlank(line[valueStart]))
        ++valueStart;
    return {line.substr(1, nameEnd - 1), line.substr(valueStart)};
}

} // namespace

std::size_t BmsLines::size() const
{
    return document_->lineCount_;
}

BmsLines::Iterator BmsLines::begin() const
{
    return Iterator(document_, 0, {});
}

BmsLines::Iterator BmsLines::end() const
{
    return Iterator(document_, size(), {});
}

BmsLine BmsLines::operator[](std::size_t index) const
{
    // strides_[k] is the cursor before record k*Stride, so the wanted record is reached by
    // skipping index % Stride records from there; index must be below size().
    BmsLineCursor cursor = document_->strides_[index / Stride];
    for (std::size_t i = 0; i < index % Stride; ++i)
        document_->unpack(cursor);
    return document_->line(document_->unpack(cursor));
}

BmsLines::Iterator::Iterator(const BmsDocument* document, std::size_t index, BmsLineCursor cursor)
    : document_(document), index_(index), next_(cursor)
{
    // The cursor points at the record for index_, which is unpacked at once while the cursor moves
    // on to the next one; an iterator at size() unpacks nothing.
    decode();
}

void BmsLines::Iterator::decode()
{
    if (index_ < document_->lineCount_)
        record_ = document_->unpack(next_);
}

BmsLine BmsLines::Iterator::operator*() const
{
    return document_->line(record_);
}

BmsLines::Iterator& BmsLines::Iterator::operator++()
{
    ++index_;
    decode();
    return *this;
}

namespace {

void putNumber(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    // Seven bits per byte, lowest first, with the high bit set on every byte but the last: 300 is
    // written as 0xAC 0x02.
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

std::uint64_t takeNumber(const std::uint8_t*& in)
{
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        // Reads until a byte below 0x80, the reverse of putNumber, and leaves the pointer just
        // past the number for the next field.
        const std::uint8_t byte = *in++;
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if (byte < 0x80)
            return value;
    }
}

// The line-number steps that fit the first byte of a record: 1 to 3.
constexpr std::int64_t SmallSteps = 3;

} // namespace

void BmsDocument::pack(const BmsLineRecord& record)
{
    // The cursor saved is the state before this record is packed, which is what unpack needs to
    // start at it.
    if (lineCount_ % BmsLines::Stride == 0)
        strides_.push_back(packEnd_);
    const std::int64_t step = record.number - packEnd_.number;
    const bool small = step >= 1 && step <= SmallSteps;
    packed_.push_back(static_cast<std::uint8_t>(static_cast<unsigned>(record.kind) | record.detail << 2
                                                | (small ? step - 1 : SmallSteps) << 6));
    if (!small)
        putNumber(packed_, static_cast<std::uint64_t>(step));
    putNumber(packed_, record.start - packEnd_.end);
    putNumber(packed_, record.length);
    // packEnd_ is the cursor after the last record, the base that the next record's step and gap
    // are counted from.
    packEnd_.packed = packed_.size();
    packEnd_.end = record.start + record.length;
    packEnd_.number = record.number;
    ++lineCount_;
}

BmsLineRecord BmsDocument::unpack(BmsLineCursor& cursor) const
{
    const std::uint8_t* in = packed_.data() + cursor.packed;
    const std::uint8_t first = *in++;
    BmsLineRecord record;
    // Undoes pack field by field and moves the cursor on, so repeated calls with one cursor walk
    // the records in order.
    record.kind = static_cast<BmsLineKind>(first & 3);
    record.detail = static_cast<std::uint8_t>(first >> 2 & 15);
    const std::int64_t smallStep = first >> 6;
    record.number = cursor.number + (smallStep < SmallSteps ? smallStep + 1 : static_cast<std::int64_t>(takeNumber(in)));
    record.start = cursor.end + takeNumber(in);
    record.length = takeNumber(in);
    cursor.packed = static_cast<std::size_t>(in - packed_.data());
    cursor.end = record.start + record.length;
    cursor.number = record.number;
    return record;
}

BmsLine BmsDocument::line(const BmsLineRecord& record) const
{
    // Records hold no text: name, value, measure and channel are parsed from the line on each
    // call.
    const std::string_view text(text_.get() + record.start, record.length);
    BmsLine line;
    line.kind = record.kind;
    line.number = record.number;
    if (record.kind == BmsLineKind::Channel) {
        // "#mmmcc:data"
        if (text.size() >= 7 && isDigit(text[2]) && isDigit(text[3]) && text[6] == ':') {
            line.measure = (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
            for (std::size_t i = 0; i < 2; ++i) {
                const char c = text[4 + i];
                // Letters are upper-cased, so "1a" and "1A" name one channel.
                line.channel[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            }
            line.value = text.substr(7);
        }
        return line;
    }
    std::tie(line.name, line.value) = nameAndValue(text);
    if (record.kind == BmsLineKind::Control) {
        line.control = static_cast<BmsControl>(record.detail);
    } else {
        line.header = static_cast<BmsHeaderKind>(record.detail);
        if (line.header != BmsHeaderKind::Other)
            line.code = classify(UpperAscii(line.name)).second;
    }
    return line;
}

int BmsLine::channelNumber() const
{
    // Channels such as "1A" are not two digits and give -1.
    return isDigit(channel[0]) && isDigit(channel[1]) ? (channel[0] - '0') * 10 + (channel[1] - '0') : -1;
}

void BmsDefinitions::take(const BmsLine& line)
{
    if (line.kind != BmsLineKind::Header)
        return;
    // A later definition of the same slot replaces an earlier one; #LNOBJ values instead
    // accumulate, read from their first two characters, with code 0 dropped.
    switch (line.header) {
    case BmsHeaderKind::Wav: wav[line.code] = line.value; break;
    case BmsHeaderKind::BaseTempo: baseTempo = line.value; break;
    case BmsHeaderKind::TempoDefinition: tempo[line.code] = line.value; break;
    case BmsHeaderKind::StopDefinition: stop[line.code] = line.value; break;
    case BmsHeaderKind::LongNoteObject:
        if (const std::uint16_t code = Base36ToInt(line.value.substr(0, 2)); code != 0)
            longNoteObjects.push_back(code);
        break;
    case BmsHeaderKind::LongNoteType: longNoteType = line.value; break;
    case BmsHeaderKind::Other: break;
    }
}

void BmsTextRelease::operator()(char* text) const
{
#ifdef __linux__
    // A non-zero size marks text that Read mapped; other text came from new[].
    if (mappedSize != 0) {
        munmap(text, mappedSize);
        return;
    }
#endif
    delete[] text;
}

#ifdef __linux__
namespace {
// Charts from this size on are mapped: no copy and no page-by-page first
// touch of a fresh buffer. The mapping is private: dropping a CR inside a line
// changes only this process's pages.
constexpr off_t MappedChartSize = off_t{1} << 18;
} // namespace
#endif

BmsDocument BmsDocument::Read(const std::string& path)
{
#ifdef __linux__
    // A file that does not open, is not regular, is smaller than MappedChartSize or fails to map
    // goes on to the buffered read below. Closing the descriptor right after mmap leaves the
    // mapping valid.
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        struct stat status {};
        void* mapped = MAP_FAILED;
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= MappedChartSize)
            mapped = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_POPULATE, fd, 0);
        ::close(fd);
        if (mapped != MAP_FAILED) {
            BmsDocument document;
            const auto size = static_cast<std::size_t>(status.st_size);
            document.text_ = std::unique_ptr<char, BmsTextRelease>(static_cast<char*>(mapped), BmsTextRelease{size});
            document.textSize_ = size;
            document.name_ = path;
            document.read();
            return document;
        }
    }
#endif
    // Cleared so that the message shows the cause OpenFile left, or ENOENT when it set none.
    errno = 0;
    const FileHandle file = OpenFile(path, "rb");
    if (!file)
        throw Error("Cannot open the chart \"" + path + "\": " + std::strerror(errno ? errno : ENOENT) + ".");
    const auto fail = [&] {
        throw Error("Cannot read the chart \"" + path + "\": " + std::strerror(errno ? errno : EIO) + ".");
    };
    // Read into a buffer that is not zeroed first: charts can be large.
    std::error_code error;
    const auto expected = std::filesystem::file_size(path, error);
    // One byte past the file size lets a single fread stop short: a 1000-byte file gets capacity
    // 1001, fread returns 1000, and 1000 < 1001 ends the loop. Without a size, reading starts at
    // 64 KiB and doubles whenever the buffer fills.
    std::size_t capacity = error ? std::size_t{1} << 16 : static_cast<std::size_t>(expected) + 1;
    auto text = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t size = 0;
    for (;;) {
        size += std::fread(text.get() + size, 1, capacity - size, file.get());
        if (std::ferror(file.get()))
            fail();
        // A short read without an error is the end of the file; a full buffer may mean more data,
        // for instance a file that grew after its size was taken.
        if (size < capacity)
            break;
        auto larger = std::make_unique_for_overwrite<char[]>(2 * capacity);
        std::memcpy(larger.get(), text.get(), size);
        text = std::move(larger);
        capacity *= 2;
    }
    BmsDocument document;
    document.text_ = std::unique_ptr<char, BmsTextRelease>(text.release());
    document.textSize_ = size;
    document.name_ = path;
    document.read();
    return document;
}

BmsDocument BmsDocument::FromBytes(std::string_view bytes, std::string name)
{
    BmsDocument document;
    document.name_ = std::move(name);
    // The extra byte gives empty input a buffer of its own.
    document.text_ = std::unique_ptr<char, BmsTextRelease>(new char[bytes.size() + 1]);
    if (!bytes.empty()) // an empty view may hold no pointer at all
        std::memcpy(document.text_.get(), bytes.data(), bytes.size());
    document.textSize_ = bytes.size();
    document.read();
    return document;
}

BmsLineLimits& BmsReadingLimits()
{
    // One set of limits for the whole process, read by addLine for every line.
    static BmsLineLimits limits;
    return limits;
}

void BmsDocument::decodeUtf16()
{
    // When the converter yields nothing the bytes stay as they are; otherwise the new buffer
    // replaces text_, and the old one is released through its own deleter, mapped or not.
    std::optional<std::string> utf8 = Utf16TextToUtf8(std::string_view(text_.get(), textSize_));
    if (!utf8)
        return;
    text_ = std::unique_ptr<char, BmsTextRelease>(new char[utf8->size() + 1]);
    std::memcpy(text_.get(), utf8->data(), utf8->size());
    textSize_ = utf8->size();
}

std::optional<std::string> BmsDocument::notChartReason() const
{
    return look_.notChartReason();
}

void BmsDocument::read()
{
    // Must come first: records hold offsets into text_, which the conversion replaces.
    decodeUtf16();
    definitions_ = std::make_unique<BmsDefinitions>();
    // Room for every line's record at once, most of it never touched (a
    // record takes 3 bytes or so): no copying of records while they come in.
    packed_.reserve(8 * (static_cast<std::size_t>(std::count(text_.get(), text_.get() + textSize_, '\n')) + 1));
    ChartLineSplitter splitter([this](std::string_view line) { addLine(line); });
    splitter.feed(text_.get(), textSize_, true);
    splitter.finish();
}

void BmsDocument::addLine(std::string_view line)
{
    // lineNumber_ counts every line, stored or not, so records keep the file's line numbers, and
    // look_ sees every line.
    ++lineNumber_;
    look_.take(line);
    if (line.size() < 2 || line[0] != '#')
        return;
    // Every line lies in the text: the splitter is handed all of it at once.
    BmsLineRecord record;
    record.start = static_cast<std::uint64_t>(line.data() - text_.get());
    record.length = line.size();
    record.number = lineNumber_;

    const BmsLineLimits& limits = BmsReadingLimits();
    if (isDigit(line[1])) {
        record.kind = BmsLineKind::Channel;
        const BmsLine entry = this->line(record);
        // Objects are two-character pairs.
        if (entry.value.size() / 2 > limits.channelObjects) {
            leftOut_.push_back({lineNumber_, BmsLineKind::Channel, entry.value.size() / 2});
            return;
        }
        const std::size_t objects = CountObjects(entry.value);
        // The min keeps the unsigned subtraction from wrapping once objects_ has reached the
        // limit. With chartObjects 1000 and 990 objects kept, a line of 20 is left out, yet a
        // later line of up to 10 still fits and is packed.
        if (objects > limits.chartObjects - std::min(objects_, limits.chartObjects)) {
            // One entry for all the lines past the chart's objects.
            if (pastChartObjects_)
                ++leftOut_[*pastChartObjects_].linesAfter;
            else {
                pastChartObjects_ = leftOut_.size();
                leftOut_.push_back({lineNumber_, BmsLineKind::Channel, objects, true});
            }
            return;
        }
        objects_ += objects;
        pack(record);
        return;
    }
    // The command counts with its value: "#" followed by 4 MB of letters is
    // as long a header line.
    if (line.size() - 1 > limits.headerValueBytes) {
        leftOut_.push_back({lineNumber_, BmsLineKind::Header, line.size() - 1});
        return;
    }
    const std::string upperName = UpperAscii(nameAndValue(line).first);
    // Control commands are matched before header kinds and keep their BmsControl in the detail
    // bits.
    for (const ControlName& control : ControlNames) {
        if (upperName == control.name) {
            record.kind = BmsLineKind::Control;
            record.detail = static_cast<std::uint8_t>(control.control);
            pack(record);
            return;
        }
    }
    record.kind = BmsLineKind::Header;
    record.detail = static_cast<std::uint8_t>(classify(upperName).first);
    pack(record);
    // The definitions are taken through the packed record, in file order.
    definitions_->take(this->line(record));
}

std::optional<std::string_view> BmsDocument::header(std::string_view name) const
{
    const std::string upper = UpperAscii(name);
    std::optional<std::string_view> value;
    BmsLineCursor cursor;
    // Scans every record; each match, compared ignoring ASCII case, overwrites value, so the last
    // header of that name wins. The length test skips upper-casing names of another length, and
    // the view returned points into text_.
    for (std::size_t i = 0; i < lineCount_; ++i) {
        const BmsLineRecord record = unpack(cursor);
        if (record.kind != BmsLineKind::Header)
            continue;
        const BmsLine line = this->line(record);
        if (line.name.size() == upper.size() && UpperAscii(line.name) == upper)
            value = line.value;
    }
    return value;
}

} // namespace tarnwell
