#pragma once
// The "#WAV" lines as the batch sample import reads them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwell {

struct WavLine {
    // Base36ToInt of the two characters after "#WAV": 0 when they are no code.
    std::uint16_t code = 0;
    // The text from the 8th character on, upper-cased (a to z only); the 7th
    // character, normally the blank after the code, is dropped whatever it is.
    std::string fileText;
    // The same text as written: a view of the line read.
    std::string_view written;
};

// A line as the chart line splitter gives it; nothing when it does not
// begin with "#WAV" (letters read as upper case).
std::optional<WavLine> ReadWavLine(std::string_view line);

} // namespace tarnwell
