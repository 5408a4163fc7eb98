// Song planning over any song files held in memory (charts, pictures, other
// files, split from the input by "=== NAME" lines): it plans the song or
// stops with its own error, never anything else.
#include "support/MapSongFiles.h"

#include "core/Error.h"
#include "song/SongFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto files = std::make_shared<const tarnwell::fuzz::MapSongFiles>(
        tarnwell::fuzz::SplitSongFiles(std::string_view(reinterpret_cast<const char*>(data), size)));
    try {
        const tarnwell::SongPlan plan = tarnwell::PlanSong(files);
        if (plan.candidates.empty())
            std::abort();
        (void)tarnwell::HashSongCharts(*files);
    } catch (const tarnwell::Error&) {
    }
    return 0;
}
