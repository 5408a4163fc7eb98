#pragma once
// Samples decoded for the mix, on disk or in memory alike: Ogg Vorbis through
// libvorbisfile (which starts a stream at its exact first frame), any other
// format through FFmpeg; at MixRate, other rates resampled linearly.
#include "render/SongMix.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace tarnwell {

// nullptr when the file does not open or decodes to nothing.
std::shared_ptr<const DecodedSound> DecodeSoundFile(const std::filesystem::path& path);
// A sample's bytes in memory; `name` may tell FFmpeg the format.
std::shared_ptr<const DecodedSound> DecodeSoundBytes(const std::uint8_t* data, std::size_t size,
                                                     const std::filesystem::path& name);

} // namespace tarnwell
