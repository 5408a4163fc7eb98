#pragma once
// Writes a rendered song into a sound file block by block: WAV (16-bit PCM),
// Ogg Vorbis (libvorbisenc) or FLAC (FFmpeg's encoder).
#include "render/SongMix.h"

#include <filesystem>
#include <optional>

namespace tarnwell {

enum class SoundFileKind { Wav, Ogg, Flac };

// By the name's extension (any letter case): .wav, .ogg, .flac.
std::optional<SoundFileKind> SoundFileKindOf(const std::filesystem::path& path);

// Renders `frames` frames of `mixer` from its position into `path`. Throws
// tarnwell::Error "Cannot write \"PATH\"." when the file cannot be written.
void WriteSoundFile(SongMixer& mixer, std::int64_t frames, const std::filesystem::path& path, SoundFileKind kind);

} // namespace tarnwell
