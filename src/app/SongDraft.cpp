#include "app/SongDraft.h"

#include "convert/SongCharts.h"
#include "convert/SongPaths.h"
#include "song/SongFolder.h"

SongDraft::Plan SongDraft::PlanFolder(const std::filesystem::path& folder, tarnwell::ConversionJob controls,
                                      const std::filesystem::path& outputFolder)
{
    const tarnwell::SongPlan song = tarnwell::PlanSongFolder(folder, controls.chartEncoding);
    Plan plan;
    plan.chartEncoding = song.textEncoding;
    plan.job = std::move(controls);
    tarnwell::ApplySongPlan(song, plan.job);
    plan.job.songId = std::to_string(tarnwell::NextFreeSongId(outputFolder));
    plan.keyMapPreset = static_cast<int>(song.keyMapPreset);
    plan.job.keyMap.applyPreset(plan.keyMapPreset);
    plan.folder = plan.job.songFolder;
    plan.samples = tarnwell::PreviewSongSamples(plan.job);
    return plan;
}

void SongDraft::open(Plan plan)
{
    plan_ = std::move(plan);
    active_ = true;
    emit opened();
}

void SongDraft::end()
{
    if (!active_)
        return;
    active_ = false;
    plan_ = Plan{};
    emit ended();
}
