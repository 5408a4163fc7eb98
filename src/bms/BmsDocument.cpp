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
    const auto coded = [&](std::size_t prefixLength, BmsHeaderKind kind) -> std::pair<BmsHeaderKind, std::uint16_t> {
        const std::uint16_t code = Base36ToInt(name.substr(prefixLength));
        return {code == 0 ? BmsHeaderKind::Other : kind, code};
    };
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

} // namespace

int BmsLine::channelNumber() const
{
    return isDigit(channel[0]) && isDigit(channel[1]) ? (channel[0] - '0') * 10 + (channel[1] - '0') : -1;
}

void BmsDefinitions::take(const BmsLine& line)
{
    if (line.kind != BmsLineKind::Header)
        return;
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
    std::size_t capacity = error ? std::size_t{1} << 16 : static_cast<std::size_t>(expected) + 1;
    auto text = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t size = 0;
    for (;;) {
        size += std::fread(text.get() + size, 1, capacity - size, file.get());
        if (std::ferror(file.get()))
            fail();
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
    document.text_ = std::unique_ptr<char, BmsTextRelease>(new char[bytes.size() + 1]);
    if (!bytes.empty()) // an empty view may hold no pointer at all
        std::memcpy(document.text_.get(), bytes.data(), bytes.size());
    document.textSize_ = bytes.size();
    document.read();
    return document;
}

BmsLineLimits& BmsReadingLimits()
{
    static BmsLineLimits limits;
    return limits;
}

void BmsDocument::decodeUtf16()
{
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
    decodeUtf16();
    definitions_ = std::make_unique<BmsDefinitions>();
    // Room for every line at once: no copying of lines while they come in.
    lines_.reserve(static_cast<std::size_t>(std::count(text_.get(), text_.get() + textSize_, '\n')) + 1);
    ChartLineSplitter splitter([this](std::string_view line) { addLine(line); });
    splitter.feed(text_.get(), textSize_);
    splitter.finish();
}

void BmsDocument::addLine(std::string_view line)
{
    ++lineNumber_;
    look_.take(line);
    if (line.size() < 2 || line[0] != '#')
        return;
    // The splitter hands a line that did not lie whole in the text (the last
    // one, without a line end) from its own buffer.
    if (line.data() < text_.get() || line.data() + line.size() > text_.get() + textSize_)
        line = copies_.emplace_back(line);

    BmsLine entry;
    entry.number = lineNumber_;
    if (isDigit(line[1])) {
        // "#mmmcc:data"
        entry.kind = BmsLineKind::Channel;
        if (line.size() >= 7 && isDigit(line[2]) && isDigit(line[3]) && line[6] == ':') {
            entry.measure = (line[1] - '0') * 100 + (line[2] - '0') * 10 + (line[3] - '0');
            for (std::size_t i = 0; i < 2; ++i) {
                const char c = line[4 + i];
                entry.channel[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            }
            entry.value = line.substr(7);
        }
        // Objects are two-character pairs.
        if (entry.value.size() / 2 > BmsReadingLimits().channelObjects) {
            leftOut_.push_back({lineNumber_, BmsLineKind::Channel, entry.value.size() / 2});
            return;
        }
        std::size_t objects = 0;
        for (std::size_t i = 0; i + 1 < entry.value.size(); i += 2)
            objects += (detail::CodeDigits[static_cast<unsigned char>(entry.value[i])]
                        | detail::CodeDigits[static_cast<unsigned char>(entry.value[i + 1])])
                       > 0;
        if (objects > BmsReadingLimits().chartObjects - std::min(objects_, BmsReadingLimits().chartObjects)) {
            leftOut_.push_back({lineNumber_, BmsLineKind::Channel, objects, true});
            return;
        }
        objects_ += objects;
        lines_.push_back(entry);
        return;
    }
    std::size_t nameEnd = 1;
    while (nameEnd < line.size() && !isBlank(line[nameEnd]))
        ++nameEnd;
    std::size_t valueStart = nameEnd;
    while (valueStart < line.size() && isBlank(line[valueStart]))
        ++valueStart;
    entry.name = line.substr(1, nameEnd - 1);
    entry.value = line.substr(valueStart);
    // The command counts with its value: "#" followed by 4 MB of letters is
    // as long a header line.
    if (line.size() - 1 > BmsReadingLimits().headerValueBytes) {
        leftOut_.push_back({lineNumber_, BmsLineKind::Header, line.size() - 1});
        return;
    }
    const std::string upperName = UpperAscii(entry.name);
    for (const ControlName& control : ControlNames) {
        if (upperName == control.name) {
            entry.kind = BmsLineKind::Control;
            entry.control = control.control;
            lines_.push_back(entry);
            return;
        }
    }
    entry.kind = BmsLineKind::Header;
    std::tie(entry.header, entry.code) = classify(upperName);
    lines_.push_back(entry);
    definitions_->take(lines_.back());
}

std::optional<std::string_view> BmsDocument::header(std::string_view name) const
{
    const std::string upper = UpperAscii(name);
    for (auto line = lines_.rbegin(); line != lines_.rend(); ++line)
        if (line->kind == BmsLineKind::Header && UpperAscii(line->name) == upper)
            return line->value;
    return std::nullopt;
}

} // namespace tarnwell
