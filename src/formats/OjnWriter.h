#pragma once
#include "core/ReplacingFile.h"
#include "formats/OjnHeader.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

// "<folder>/o2ma<songIdText>.ojn" and ".ojm", joined with no other change.
std::string OjnFilePath(const std::string& outputFolder, const std::string& songIdText);
std::string OjmFilePath(const std::string& outputFolder, const std::string& songIdText);
// The companion sample file name the header announces: "o2ma<songIdText>.ojm".
std::string OjmFileName(const std::string& songIdText);

// Copies `bytes` into a zero-terminated text field: up to the first zero byte
// or the field's size minus one, whichever comes first; the rest is zero.
void SetTextField(std::span<std::uint8_t> field, std::string_view bytes);

// Writes the header, then the whole body, into `path`. The file replaces an
// earlier one only when complete; throws tarnwell::Error on failure, leaving
// any earlier file untouched and no partial file behind. `durability` says
// how far the file is flushed to the disk before and after it replaces the
// earlier one.
void WriteOjn(const std::string& path, const OjnHeader& header, const std::vector<std::uint8_t>& body,
              Durability durability = Durability::Flush);

} // namespace tarnwell
