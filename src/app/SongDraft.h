#pragma once
// The song folder that the window converts, from the moment its plan arrives
// until charts are loaded another way: the folder, the song's job as the
// plan filled it (charts, song fields, pictures, options), the key map preset
// that plays it best, its sample table and the planning's log lines. The
// window and its pages follow it through its signals.
#include "convert/ConversionJob.h"
#include "convert/SongSamples.h"

#include <QObject>
#include <QString>

#include <filesystem>

#include <string>
#include <vector>

class SongDraft : public QObject {
    Q_OBJECT
public:
    // What planning a song folder gives; made on a worker thread.
    struct Plan {
        std::string folder;
        tarnwell::ConversionJob job;
        int keyMapPreset = 0;
        tarnwell::SongSampleTable samples;
        // The charts' text encoding the song was read in: the job's
        // chartEncoding, or the one detected when that is empty.
        std::string chartEncoding;
    };

    // Plans the song folder `folder` for the job `controls` (the window's
    // controls as they are): its charts are read (their text in the
    // encoding the controls chose, or detected) and its sample table made;
    // the song ID is the first free one in `outputFolder`. Throws the
    // planning's error. Touches no window object: runs on any thread.
    static Plan PlanFolder(const std::filesystem::path& folder, tarnwell::ConversionJob controls,
                           const std::filesystem::path& outputFolder);

    using QObject::QObject;

    bool active() const { return active_; }
    const std::string& folder() const { return plan_.folder; }
    const std::vector<tarnwell::LogLine>& log() const { return plan_.job.songLog; }
    const tarnwell::SongSampleTable& samples() const { return plan_.samples; }
    const Plan& plan() const { return plan_; }

    // Makes `plan` the song; emits opened().
    void open(Plan plan);
    // Ends the song (its samples, its chart choice, its log lines); emits
    // ended() when there was one.
    void end();

signals:
    void opened();
    void ended();

private:
    Plan plan_;
    bool active_ = false;
};
