#include "core/WholeFile.h"

#include "core/Error.h"

#include <fstream>
#include <iterator>

namespace tarnwell {

std::vector<std::uint8_t> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error("Cannot open \"" + path + "\".");
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        throw Error("Cannot read \"" + path + "\".");
    return bytes;
}

} // namespace tarnwell
