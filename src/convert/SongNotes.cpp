#include "convert/SongNotes.h"

#include "formats/OjnHeader.h"
#include "formats/OjnReader.h"

#include <algorithm>
#include <cstring>

namespace tarnwell {

namespace {

// Calls f(cellBytes, channel) for every cell of every sample package.
template <typename F>
void forEachSampleCell(std::uint8_t* data, std::size_t size, F&& f)
{
    std::size_t pos = 0;
    while (pos + sizeof(OjnPackageHeader) <= size) {
        OjnPackageHeader header;
        std::memcpy(&header, data + pos, sizeof header);
        pos += sizeof header;
        const std::size_t cells = header.cellCount;
        const std::uint16_t channel = header.channel;
        for (std::size_t i = 0; i < cells && pos + 4 <= size; ++i, pos += 4)
            if (!ojn_channel::HoldsFloats(channel))
                f(data + pos, channel);
    }
}

} // namespace

std::vector<ChartSampleUses::Use> CollectSampleUses(const NotePackageStream& section)
{
    struct Event {
        std::int32_t measure;
        std::size_t index, count;
        int code;
        bool playable;
    };
    std::vector<Event> events;
    for (const OjnPackage& package : ReadNotePackages(section)) {
        if (ojn_channel::HoldsFloats(package.channel))
            continue;
        for (std::size_t i = 0; i < package.cells.size(); ++i) {
            const std::uint16_t code = package.sampleAt(i);
            if (code != 0)
                events.push_back({package.measure, i, package.cells.size(), code, ojn_channel::IsLane(package.channel)});
        }
    }
    // By time: measure, then the exact fraction index / count.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.measure != b.measure)
            return a.measure < b.measure;
        return static_cast<std::uint64_t>(a.index) * b.count < static_cast<std::uint64_t>(b.index) * a.count;
    });
    std::vector<ChartSampleUses::Use> uses;
    uses.reserve(events.size());
    for (const Event& event : events)
        uses.push_back({event.code, event.playable});
    return uses;
}

void RemapSampleCodes(NotePackageStream& section, const std::array<SongSampleRef, ChartCodeCount>& codeMap,
                      std::uint16_t silentValue)
{
    forEachSampleCell(section.data(), section.size(), [&](std::uint8_t* cell, std::uint16_t) {
        const std::uint16_t code = static_cast<std::uint16_t>(cell[0] | (cell[1] << 8));
        if (code == 0)
            return;
        const SongSampleRef ref = code < ChartCodeCount ? codeMap[code] : SongSampleRef{};
        const std::uint16_t value = ref.value != 0 ? ref.value : silentValue;
        cell[0] = static_cast<std::uint8_t>(value & 0xFF);
        cell[1] = static_cast<std::uint8_t>(value >> 8);
        if (ref.secondBank)
            cell[3] = static_cast<std::uint8_t>(OjnNoteType::SecondBank);
    });
}

} // namespace tarnwell
