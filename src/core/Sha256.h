#pragma once
// SHA-256 of a run of bytes: the content key of files that must be told
// apart by their bytes alone (a song's samples stored once).
#include <array>
#include <cstdint>
#include <span>

namespace tarnwell {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::uint8_t> bytes);

} // namespace tarnwell
