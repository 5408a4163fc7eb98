#pragma once
// Samples decoded for the mix, on disk or in memory alike: Ogg Vorbis through
// libvorbisfile (which starts a stream at its exact first frame), any other
// format through FFmpeg; at MixRate, other rates resampled linearly.
#include "render/SongMix.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace tarnwell {

// nullptr when the file does not open or decodes to nothing.
std::shared_ptr<const DecodedSound> DecodeSoundFile(const std::filesystem::path& path);

// The frames at MixRate that `frames` frames at `rate` resample to.
std::int64_t ResampledFrames(std::int64_t frames, int rate);

// A sample that the mix decodes when it first plays it, its length read
// now: from the page granules where it is Ogg Vorbis, by decoding it once
// where it is not (no other format tells its exact length). nullptr where
// DecodeSoundFile would give nullptr.
std::shared_ptr<const SoundSource> OpenSoundFile(const std::filesystem::path& path);
// The same for bytes in memory: `bytes` now, `readAgain` gives them again
// each time the sound is decoded (they are not kept in between).
using SoundBytesReader = std::function<std::vector<std::uint8_t>()>;
std::shared_ptr<const SoundSource> OpenSoundBytes(const std::vector<std::uint8_t>& bytes,
                                                  const std::filesystem::path& name, SoundBytesReader readAgain);

} // namespace tarnwell
