#include "formats/OggVorbisInfo.h"

// Files are read through the library's own stdio callbacks (OV_CALLBACKS_DEFAULT).
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarnwell {

namespace {

struct MemorySource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

std::size_t readMemory(void* out, std::size_t size, std::size_t count, void* source)
{
    auto* memory = static_cast<MemorySource*>(source);
    if (size == 0)
        return 0;
    const std::size_t available = memory->size - memory->position;
    const std::size_t items = std::min(count, available / size);
    const std::size_t bytes = items * size;
    if (bytes != 0)
        std::memcpy(out, memory->data + memory->position, bytes);
    memory->position += bytes;
    return items;
}

int seekMemory(void* source, ogg_int64_t offset, int whence)
{
    auto* memory = static_cast<MemorySource*>(source);
    ogg_int64_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<ogg_int64_t>(memory->position); break;
    case SEEK_END: base = static_cast<ogg_int64_t>(memory->size); break;
    default: return -1;
    }
    const ogg_int64_t target = base + offset;
    if (target < 0 || target > static_cast<ogg_int64_t>(memory->size))
        return -1;
    memory->position = static_cast<std::size_t>(target);
    return 0;
}

long tellMemory(void* source)
{
    return static_cast<long>(static_cast<MemorySource*>(source)->position);
}

// Reads the counts of an opened stream and closes it.
OggVorbisInfo measureAndClear(OggVorbis_File& file)
{
    OggVorbisInfo info;
    const vorbis_info* vi = ov_info(&file, -1);
    info.channels = vi ? vi->channels : 0;
    const ogg_int64_t total = ov_pcm_total(&file, -1);
    // Nothing decodes: no frames, or a total the library cannot give.
    info.totalFrames = (total <= 0 || info.channels <= 0) ? -1 : total;
    ov_clear(&file);
    return info;
}

} // namespace

std::optional<OggVorbisInfo> MeasureOggVorbis(const std::uint8_t* data, std::size_t size)
{
    MemorySource source{data, size, 0};
    const ov_callbacks callbacks{&readMemory, &seekMemory, nullptr, &tellMemory};
    OggVorbis_File file;
    if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0)
        return std::nullopt; // ov_open_callbacks cleans up after itself on failure
    return measureAndClear(file);
}

std::optional<OggVorbisInfo> MeasureOggVorbisFile(const std::filesystem::path& path)
{
    std::FILE* stream = std::fopen(path.string().c_str(), "rb");
    if (!stream)
        return std::nullopt;
    // The decoder reads in small pieces, backwards from the end and then from
    // the start again; a larger buffer saves most of the system calls.
    char buffer[16 * 1024];
    std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);
    OggVorbis_File file;
    if (ov_open_callbacks(stream, &file, nullptr, 0, OV_CALLBACKS_DEFAULT) != 0) {
        std::fclose(stream); // on failure the stream stays the caller's
        return std::nullopt;
    }
    return measureAndClear(file); // ov_clear closes the stream, before `buffer` goes
}

} // namespace tarnwell
