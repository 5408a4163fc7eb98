#include "core/SongFiles.h"

#include "core/Error.h"

#include <optional>

namespace tarnwell {

std::vector<std::uint8_t> SongFiles::readFile(const std::string& path) const
{
    std::optional<std::vector<std::uint8_t>> bytes;
    read({path}, [&](std::size_t, std::vector<std::uint8_t>& data) { bytes = std::move(data); });
    if (!bytes)
        throw Error("\"" + path + "\" is not a file of " + describe() + ".");
    return std::move(*bytes);
}

} // namespace tarnwell
