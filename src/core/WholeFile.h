#pragma once
// Reading a whole input file into memory, for the readers that parse it from
// bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwell {

// All bytes of the file at `path`; throws tarnwell::Error "Cannot open ..."
// when it does not open and "Cannot read ..." when reading fails.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);

} // namespace tarnwell
