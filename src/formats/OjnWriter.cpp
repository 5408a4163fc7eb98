#include "formats/OjnWriter.h"

#include "core/ReplacingFile.h"

#include <algorithm>
#include <cstring>

namespace tarnwell {

OjnHeader MakeEmptyOjnHeader()
{
    OjnHeader header{}; // every field's bytes zero
    header.signature = OjnSignature;
    header.extraCode = OjnExtraCode;
    header.extraBytes.back() = 1;
    return header;
}

std::string OjnFilePath(const std::string& outputFolder, const std::string& songIdText)
{
    return outputFolder + "/o2ma" + songIdText + ".ojn";
}

std::string OjmFilePath(const std::string& outputFolder, const std::string& songIdText)
{
    return outputFolder + "/" + OjmFileName(songIdText);
}

std::string OjmFileName(const std::string& songIdText)
{
    return "o2ma" + songIdText + ".ojm";
}

void SetTextField(std::span<std::uint8_t> field, std::string_view bytes)
{
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    if (field.empty())
        return;
    const std::size_t zero = std::min(bytes.find('\0'), bytes.size());
    const std::size_t count = std::min(zero, field.size() - 1);
    std::memcpy(field.data(), bytes.data(), count);
}

void WriteOjn(const std::string& path, const OjnHeader& header, const std::vector<std::uint8_t>& body,
              Durability durability)
{
    ReplacingFile file(path, durability);
    file.write(layoutBytes(header), sizeof header);
    file.write(body.data(), body.size());
    file.commit();
}

} // namespace tarnwell
