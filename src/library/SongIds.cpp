#include "library/SongIds.h"

#include "core/Error.h"

#include <algorithm>
#include <limits>

namespace tarnwell {

namespace {

// The records of songs not found and gone: the finished ones, and the IDs of
// those whose conversion was under way.
void goneRecords(const LibraryManifest& manifest, const std::vector<SongToNumber>& songs, const SongIdFacts& facts,
                 std::vector<ManifestSong>* finished, std::vector<int>* pending)
{
    std::set<std::string> keys;
    for (const SongToNumber& song : songs)
        keys.insert(song.key);
    for (const ManifestSong& recorded : manifest.songs)
        if (!keys.contains(recorded.source) && facts.goneSources.contains(recorded.source)) {
            if (recorded.pending) {
                if (pending)
                    pending->push_back(recorded.id);
            } else if (finished) {
                finished->push_back(recorded);
            }
        }
}

int lowestFreeId(const std::set<int>& taken, const std::set<int>& withFiles, int first)
{
    for (int id = first;; ++id) {
        if (!taken.contains(id) && !withFiles.contains(id))
            return id;
        if (id == std::numeric_limits<int>::max())
            throw Error("No song ID from " + std::to_string(first) + " on is free.");
    }
}

} // namespace

std::vector<std::size_t> SongsNeedingChartHash(const LibraryManifest& manifest, const std::vector<SongToNumber>& songs,
                                               const SongIdFacts& facts)
{
    std::vector<ManifestSong> gone;
    goneRecords(manifest, songs, facts, &gone, nullptr);
    std::vector<std::size_t> needing;
    if (gone.empty())
        return needing;
    for (std::size_t i = 0; i < songs.size(); ++i)
        if (!songs[i].refused && !manifest.find(songs[i].key))
            needing.push_back(i);
    return needing;
}

SongIdAssignment AssignSongIds(const LibraryManifest& manifest, const std::vector<SongToNumber>& songs,
                               const SongIdFacts& facts, int firstId)
{
    SongIdAssignment assignment;
    std::vector<ManifestSong> gone;
    goneRecords(manifest, songs, facts, &gone, &assignment.strayIds);
    LibraryManifest kept = manifest;
    std::erase_if(kept.songs, [&](const ManifestSong& recorded) {
        return std::find(assignment.strayIds.begin(), assignment.strayIds.end(), recorded.id)
               != assignment.strayIds.end();
    });
    // The stray IDs' files go with their records.
    std::set<int> withFiles = facts.idsWithFiles;
    for (const int id : assignment.strayIds)
        withFiles.erase(id);

    std::set<std::string> moved; // gone songs found again
    const auto formerSong = [&](const SongToNumber& song) -> const ManifestSong* {
        if (song.chartHash.empty())
            return nullptr;
        for (const ManifestSong& former : gone)
            if (former.chartHash == song.chartHash && moved.insert(former.source).second)
                return &former;
        return nullptr;
    };

    std::set<int> taken = kept.ids();
    int nextId = firstId;
    assignment.songs.resize(songs.size());
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const SongToNumber& song = songs[i];
        SongIdAssignment::Song& out = assignment.songs[i];
        if (song.refused)
            continue; // Refused
        const ManifestSong* recorded = kept.find(song.key);
        out.action = SongIdAssignment::Action::Convert;
        if (recorded && recorded->pending) {
            out.id = recorded->id; // its files, if any, are an interrupted run's
            out.freshId = true;
        } else if (recorded) {
            out.id = recorded->id;
            if (recorded->size == song.size && recorded->modified == song.modified
                && facts.idsWithTheirFiles.contains(recorded->id)) {
                out.action = SongIdAssignment::Action::Unchanged;
                out.recorded = *recorded;
            }
        } else if (const ManifestSong* former = formerSong(song)) {
            out.id = former->id;
            out.movedFrom = former->source;
        } else {
            out.id = lowestFreeId(taken, withFiles, nextId);
            out.freshId = true;
            taken.insert(out.id);
            nextId = out.id + 1;
        }
        if (out.freshId && !recorded) {
            ManifestSong pending;
            pending.source = song.key;
            pending.id = out.id;
            pending.pending = true;
            assignment.reservations.push_back(std::move(pending));
        }
    }
    for (const ManifestSong& recorded : gone)
        if (!moved.contains(recorded.source))
            assignment.vanished.push_back(recorded);
    return assignment;
}

} // namespace tarnwell
