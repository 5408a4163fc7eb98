#pragma once
// Splits a chart's bytes into the lines that every chart reader here reads.
#include "core/TextEncoding.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwell {

namespace chart_lines {

inline constexpr char EndOfFileMark = 26; // Ctrl-Z
inline constexpr std::size_t ReadBlockSize = std::size_t{1} << 20;

// Drops the CRs of [first, last) in place; returns the new length. A CR is
// never part of a line: before an LF it belongs to the line end, anywhere
// else it is dropped.
inline std::size_t dropCarriageReturns(char* first, char* last)
{
    auto* cr = static_cast<char*>(std::memchr(first, '\r', static_cast<std::size_t>(last - first)));
    if (!cr)
        return static_cast<std::size_t>(last - first);
    char* out = cr;
    for (const char* p = cr; p < last; ++p)
        if (*p != '\r')
            *out++ = *p;
    return static_cast<std::size_t>(out - first);
}

// What tells a chart's lines from bytes that are no chart: a line that holds
// a zero byte (no chart's text does), or lines of text of which none begins
// with "#". An empty file is a chart without lines.
struct ChartLook {
    bool zeroBytes = false;
    bool textLines = false;
    bool commandLines = false;

    void take(std::string_view line)
    {
        if (line.empty())
            return;
        textLines = true;
        if (line[0] == '#')
            commandLines = true;
        if (!zeroBytes && std::memchr(line.data(), 0, line.size()) != nullptr)
            zeroBytes = true;
    }
    // Why the lines are no chart; nothing when they may be one.
    std::optional<std::string> notChartReason() const
    {
        if (zeroBytes)
            return "it holds zero bytes, which no chart's text holds";
        if (textLines && !commandLines)
            return "no line begins with \"#\"";
        return std::nullopt;
    }
};

} // namespace chart_lines

// Feeds a chart file block by block and calls `onLine` with each line as the
// chart's own bytes (no letter changes case): CRs dropped, trailing blanks,
// tabs and other control characters cut (leading ones stay). An LF ends a line; a Ctrl-Z ends the
// file; a UTF-8 byte-order mark at the very start is skipped; a last line
// without a line end counts, and a file ending in a line end has no further,
// empty line.
template <typename OnLine>
class ChartLineSplitter {
public:
    explicit ChartLineSplitter(OnLine onLine)
        : onLine_(std::move(onLine))
    {
    }

    // Takes the next bytes of the file (and may change them: CRs are dropped
    // where the lines lie); false once a Ctrl-Z has ended the file. When
    // `last` says these are the file's last bytes, a last line without a line
    // end is passed where it lies too, not from a copy.
    bool feed(char* data, std::size_t size, bool last = false)
    {
        using namespace chart_lines;
        if (ended_)
            return false;
        if (atFileStart_) {
            atFileStart_ = false;
            const std::size_t mark = Utf8ByteOrderMarkLength(std::string_view(data, size));
            data += mark;
            size -= mark;
        }
        // The file ends at a Ctrl-Z: found once per block, not once per line.
        auto* const mark = static_cast<char*>(std::memchr(data, EndOfFileMark, size));
        char* const end = mark ? mark : data + size;
        char* p = data;
        while (p < end) {
            auto* lf = static_cast<char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if ((lf || last || mark) && line_.empty()) {
                // The whole line lies in this block: read it where it is.
                endLine(std::string_view(p, dropCarriageReturns(p, lf ? lf : end)));
                if (!lf)
                    break;
            } else {
                appendToLine(p, lf ? lf : end);
                if (!lf)
                    break;
                endLine(line_);
            }
            line_.clear();
            lineStarted_ = false;
            p = lf + 1;
        }
        if (mark) {
            ended_ = true;
            return false;
        }
        return true;
    }

    // After the last byte: passes on a last line without line end.
    void finish()
    {
        if (lineStarted_)
            endLine(line_);
        line_.clear();
        lineStarted_ = false;
    }

private:
    void appendToLine(char* begin, char* end)
    {
        if (begin == end)
            return;
        lineStarted_ = true;
        line_.append(begin, chart_lines::dropCarriageReturns(begin, end));
    }

    void endLine(std::string_view line)
    {
        std::size_t length = line.size();
        while (length > 0 && static_cast<unsigned char>(line[length - 1]) <= 32)
            --length;
        onLine_(line.substr(0, length));
    }

    OnLine onLine_;
    std::string line_;
    bool lineStarted_ = false;
    bool ended_ = false;
    bool atFileStart_ = true;
};

// Feeds all of `file` to `splitter`, block by block up to a Ctrl-Z, and
// finishes it. false when reading fails (errno says why); the splitter is
// then left unfinished.
template <typename OnLine>
bool FeedChartFile(std::FILE* file, ChartLineSplitter<OnLine>& splitter)
{
    std::vector<char> block(chart_lines::ReadBlockSize);
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file);
        if (got == 0 && std::ferror(file))
            return false;
        if (got == 0 || !splitter.feed(block.data(), got))
            break;
    }
    splitter.finish();
    return true;
}

} // namespace tarnwell
