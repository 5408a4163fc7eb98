/*
 * Reads one "#WAV" line into a sample code and its file text, with the tag matched in any letter
 * case.
 */
#include "bms/WavLine.h"

#include "bms/CalculationsUnit.h"

#include <algorithm>

namespace tarnwell {

std::optional<WavLine> ReadWavLine(std::string_view line)
{
    if (line.size() < 4 || UpperAscii(line.substr(0, 4)) != "#WAV")
        return std::nullopt;
    WavLine wav;
    // A line such as "#WAV1" leaves only one code character, and "#WAV" leaves an empty code text.
    wav.code = Base36ToInt(line.substr(4, std::min<std::size_t>(2, line.size() - 4)));
    if (line.size() > 7) {
        wav.written = line.substr(7);
        wav.fileText = UpperAscii(wav.written);
    }
    return wav;
}

} // namespace tarnwell
