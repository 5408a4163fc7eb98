#pragma once
// A small song folder to hear: three charts (EX, NX, HX) of eight measures
// over generated tones of different lengths (real Ogg Vorbis files), a tempo
// change in measure 3, keys, a long note and a background line, and one
// sample heard only in the background (it goes into the second bank).
#include <filesystem>

namespace tarnwell::test {

struct SoundSongOptions {
    bool tempoChange = true;    // measure 3 changes the tempo from 120 to 180
    bool everySample = true;    // false: snare.ogg and hat.ogg are not in the folder
};

void makeSoundSong(const std::filesystem::path& folder, const SoundSongOptions& options = {});

} // namespace tarnwell::test
