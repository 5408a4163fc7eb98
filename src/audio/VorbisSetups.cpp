#include "audio/VorbisSetups.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace tarnwell {

namespace {

// Headers are looked for in the first megabyte only (a comment header holding
// a picture can be large; one that large is rare enough to decode as it is).
constexpr std::size_t HeaderBytesLimit = 1 << 20;
// Distinct setups kept: one song's keysounds rarely come from more encoders.
constexpr std::size_t SetupsKept = 32;

bool LibraryBuildsTablesOnce()
{
    // "Xiph.Org libVorbis 1.3.7"
    static const bool once = [] {
        const std::string version = vorbis_version_string();
        const std::string mark = "libVorbis ";
        const auto at = version.find(mark);
        int major = 0, minor = 0, patch = 0;
        if (at == std::string::npos
            || std::sscanf(version.c_str() + at + mark.size(), "%d.%d.%d", &major, &minor, &patch) < 2)
            return false;
        return major == 1 && (minor < 3 || (minor == 3 && patch <= 7));
    }();
    return once;
}

std::atomic<bool> sharing{true};
std::atomic<std::size_t> built{0};

// The three header packets of a stream, their bytes kept.
struct Headers {
    long serial = 0;
    std::vector<unsigned char> packets[3];

    bool sameAs(const Headers& other) const
    {
        // The comment header does not change how a stream decodes.
        return packets[0] == other.packets[0] && packets[2] == other.packets[2];
    }
};

bool IsIdentificationHeader(const ogg_packet& packet)
{
    return packet.bytes >= 7 && packet.packet[0] == 1 && std::memcmp(packet.packet + 1, "vorbis", 6) == 0;
}

// The headers of the first Vorbis stream, as libvorbisfile finds it: other
// logical streams before it and beside it are passed over.
bool ReadHeaders(const ReadSome& read, Headers& headers)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream;
    bool streamChosen = false;
    int got = 0;
    std::size_t total = 0;
    bool ok = false;
    for (;;) {
        ogg_page page;
        const int result = ogg_sync_pageout(&sync, &page);
        if (result == 0) {
            if (total >= HeaderBytesLimit)
                break;
            constexpr std::size_t Chunk = 4096;
            char* buffer = ogg_sync_buffer(&sync, Chunk);
            const std::size_t n = read(reinterpret_cast<unsigned char*>(buffer), Chunk);
            if (n == 0)
                break;
            ogg_sync_wrote(&sync, static_cast<long>(n));
            total += n;
            continue;
        }
        if (result < 0)
            continue;
        if (!streamChosen) {
            if (!ogg_page_bos(&page))
                break; // the headers must come first
            ogg_stream_state candidate;
            ogg_stream_init(&candidate, ogg_page_serialno(&page));
            ogg_packet first;
            if (ogg_stream_pagein(&candidate, &page) == 0 && ogg_stream_packetpeek(&candidate, &first) == 1
                && IsIdentificationHeader(first)) {
                stream = candidate;
                streamChosen = true;
                headers.serial = ogg_page_serialno(&page);
            } else {
                ogg_stream_clear(&candidate);
                continue;
            }
        } else if (ogg_page_serialno(&page) != headers.serial) {
            continue;
        } else if (ogg_stream_pagein(&stream, &page) != 0) {
            break;
        }
        ogg_packet packet;
        int out = 0;
        while (got < 3 && (out = ogg_stream_packetout(&stream, &packet)) != 0) {
            if (out < 0)
                break;
            headers.packets[got++].assign(packet.packet, packet.packet + packet.bytes);
        }
        if (out < 0 || got == 3) {
            ok = got == 3;
            break;
        }
    }
    if (streamChosen)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return ok;
}

struct Kept {
    Headers headers;
    std::shared_ptr<const VorbisSetup> setup;
};

std::mutex keptLock;
std::vector<Kept> kept; // the most recently used first

} // namespace

VorbisSetup::VorbisSetup()
    : info_(std::make_unique<vorbis_info>())
{
    vorbis_info_init(info_.get());
}

VorbisSetup::~VorbisSetup()
{
    vorbis_info_clear(info_.get());
}

struct VorbisSetupMaker {
    // The setup of `headers`, its tables built by making (and dropping) one
    // decoder from it; null when libvorbis refuses the headers.
    static std::shared_ptr<const VorbisSetup> make(Headers& headers)
    {
        std::shared_ptr<VorbisSetup> setup(new VorbisSetup);
        vorbis_comment comment;
        vorbis_comment_init(&comment);
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            ogg_packet packet{};
            packet.packet = headers.packets[i].data();
            packet.bytes = static_cast<long>(headers.packets[i].size());
            packet.b_o_s = i == 0;
            packet.packetno = i;
            ok = vorbis_synthesis_headerin(setup->info_.get(), &comment, &packet) == 0;
        }
        vorbis_comment_clear(&comment);
        if (!ok)
            return nullptr;
        vorbis_dsp_state decoder;
        if (vorbis_synthesis_init(&decoder, setup->info_.get()) != 0)
            return nullptr;
        vorbis_dsp_clear(&decoder);
        ++built;
        return setup;
    }
};

std::shared_ptr<const VorbisSetup> SharedVorbisSetup(const ReadSome& read, long& serial)
{
    if (!sharing || !LibraryBuildsTablesOnce())
        return nullptr;
    Headers headers;
    if (!ReadHeaders(read, headers))
        return nullptr;
    serial = headers.serial;
    const auto find = [&]() -> std::shared_ptr<const VorbisSetup> {
        const auto at = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.headers.sameAs(headers); });
        if (at == kept.end())
            return nullptr;
        std::rotate(kept.begin(), at, at + 1);
        return kept.front().setup;
    };
    {
        const std::lock_guard guard(keptLock);
        if (auto setup = find())
            return setup;
    }
    // Built outside the lock: another thread may build the same one meanwhile,
    // and the first kept wins.
    auto made = VorbisSetupMaker::make(headers);
    if (!made)
        return nullptr;
    const std::lock_guard guard(keptLock);
    if (auto setup = find())
        return setup;
    headers.packets[1].clear();
    kept.insert(kept.begin(), Kept{std::move(headers), made});
    if (kept.size() > SetupsKept)
        kept.pop_back();
    return made;
}

void SetVorbisSetupSharing(bool on)
{
    sharing = on;
}

std::size_t VorbisSetupsBuilt()
{
    return built;
}

} // namespace tarnwell
