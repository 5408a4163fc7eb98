#include "support/SoundSong.h"

#include "support/TestFiles.h"

#include <cstdio>
#include <string>

namespace tarnwell::test {

void makeSoundSong(const std::filesystem::path& folder, const SoundSongOptions& options)
{
    std::filesystem::create_directories(folder);
    makeOggVorbis(folder / "kick.ogg", 1, 4410);
    makeOggVorbis(folder / "bgm.ogg", 2, 3 * 44100);
    makeOggVorbis(folder / "clap.ogg", 1, 20000, 22050); // another rate: resampled
    if (options.everySample) {
        makeOggVorbis(folder / "snare.ogg", 1, 13000);
        makeOggVorbis(folder / "hat.ogg", 2, 2000);
    }
    const std::string head = "#PLAYER 1\n#ARTIST Tones\n#BPM 120\n#WAV01 kick.ogg\n#WAV02 snare.ogg\n"
                             "#WAV03 hat.ogg\n#WAV04 bgm.ogg\n#WAV05 clap.ogg\n";
    const std::string tempo = options.tempoChange ? "#00303:B4\n" : "";
    std::string body = "#00101:04\n#00501:04\n" + tempo;
    for (int m = 1; m <= 8; ++m) {
        char measure[8];
        std::snprintf(measure, sizeof measure, "%03d", m);
        body += "#" + std::string(measure) + "11:0100010001000100\n";
        body += "#" + std::string(measure) + "13:00020002\n";
        body += "#" + std::string(measure) + "01:0000000500000000\n";
    }
    const std::string hard = body + "#00215:0303030303030303\n#00416:0303000003030000\n#00652:01000100\n";
    writeText(folder / "1easy.bme", head + "#TITLE Tones [EASY]\n#PLAYLEVEL 1\n" + body);
    writeText(folder / "2normal.bme", head + "#TITLE Tones [NORMAL]\n#PLAYLEVEL 5\n" + body + "#00715:03030303\n");
    writeText(folder / "3hard.bme", head + "#TITLE Tones [HARD]\n#PLAYLEVEL 9\n" + hard);
}

} // namespace tarnwell::test
