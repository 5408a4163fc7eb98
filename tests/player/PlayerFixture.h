#pragma once
// The preview player on a real sound output (the test script's PulseAudio
// null sink), with real sample files of every format.
#include "app/PreviewPlayer.h"
#include "formats/SampleRegistry.h"
#include "support/AudioFiles.h"
#include "support/TestFiles.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace tarnwell::test {

// Waits for events until `condition` holds; false after `ms` milliseconds.
inline bool waitUntil(const std::function<bool()>& condition, int ms = 15000)
{
    return QTest::qWaitFor(condition, ms);
}

class PlayerTest : public ::testing::Test {
protected:
    TempDir dir;
    SampleRegistry registry;
    std::unique_ptr<PreviewPlayer> player;
    QComboBox* slotBox = nullptr;
    QPushButton* play = nullptr;
    QPushButton* stop = nullptr;
    QScrollBar* track = nullptr;
    QSlider* volume = nullptr;

    void SetUp() override
    {
        player = std::make_unique<PreviewPlayer>(registry);
        slotBox = player->findChild<QComboBox*>("txtPreviewSample");
        play = player->findChild<QPushButton*>("btnPlaySample");
        stop = player->findChild<QPushButton*>("btnStopSample");
        track = player->findChild<QScrollBar*>("sampleTrack");
        volume = player->findChild<QSlider*>("volumeTrack");
        ASSERT_TRUE(slotBox && play && stop && track && volume);
    }

    void TearDown() override { player.reset(); }

    // Registers a file made by `make` under `name` in `slot`.
    std::filesystem::path add(int slot, const std::string& name,
                              const std::function<void(const std::filesystem::path&)>& make)
    {
        const auto path = dir / name;
        if (make)
            make(path);
        registry.registerSample(slot, path.string());
        return path;
    }

    // Chooses a slot and waits until the playback thread has said whether its
    // file opens (the window itself never opens it).
    void choose(const QString& text)
    {
        slotBox->setEditText(text);
        ASSERT_TRUE(waitUntil([&] { return !player->output().inputOpenPending(); }));
    }

    DXAudioOut::Status status() { return player->output().status(); }
    bool playStopEnabled() { return play->isEnabled() && stop->isEnabled(); }
    bool playStopDisabled() { return !play->isEnabled() && !stop->isEnabled(); }
};

} // namespace tarnwell::test
