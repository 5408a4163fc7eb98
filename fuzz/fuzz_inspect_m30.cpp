// Any bytes as an M30 sample container, read as `inspect` reads one: the
// header, every record, its data descrambled and probed as Ogg Vorbis.
// Reading either succeeds or stops with its own error.
#include "core/Error.h"
#include "formats/M30Reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tarnwell::M30File file;
    try {
        file = tarnwell::ParseM30(std::span(data, size), "fuzz.ojm");
    } catch (const tarnwell::Error&) {
        return 0;
    }
    std::size_t stored = 0;
    for (tarnwell::M30SampleRecord& record : file.samples) {
        stored += record.data.size();
        if (tarnwell::Descramble(record.data, file.encryption))
            (void)tarnwell::ProbeOggVorbis(record.data);
    }
    if (stored > size)
        std::abort();
    return 0;
}
