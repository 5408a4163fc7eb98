// Ogg Vorbis streams with the same headers share one setup's codebook tables:
// what they decode to is what each decodes to alone.
#include "audio/VorbisIn.h"
#include "audio/VorbisSetups.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tarnwell;
using tarnwell::test::TempDir;

// Every frame of a file, then every frame from its middle on.
struct Decoded {
    std::vector<std::int16_t> whole, fromMiddle;
    // The defaulted comparison checks both vectors element by element, so one EXPECT_EQ covers the
    // whole decode and the decode after the jump.
    bool operator==(const Decoded&) const = default;
};

std::vector<std::int16_t> readToEnd(AudioInput& in)
{
    std::vector<std::int16_t> pcm;
    std::int16_t block[4096 * 2];
    // The loop stops at the first count that is zero or negative. Each count is multiplied by
    // channels() to get the number of interleaved samples appended.
    for (long n; (n = in.read(block, 4096)) > 0;)
        pcm.insert(pcm.end(), block, block + n * in.channels());
    return pcm;
}

Decoded decode(AudioInput& in)
{
    Decoded d;
    EXPECT_TRUE(in.valid());
    d.whole = readToEnd(in);
    // Every file, including the single-frame "one", is expected to accept jump(50). Whatever is
    // read after the jump becomes fromMiddle.
    EXPECT_TRUE(in.jump(50));
    d.fromMiddle = readToEnd(in);
    return d;
}

Decoded decodeFile(const fs::path& path)
{
    VorbisIn in;
    in.setFileName(path);
    return decode(in);
}

Decoded decodeBytes(const std::vector<std::uint8_t>& bytes)
{
    VorbisIn in;
    in.setData(bytes.data(), bytes.size(), "sample.ogg");
    return decode(in);
}

// Turns setup sharing on or off for a scope. The destructor always turns sharing back on, whatever
// the earlier state, so every test body runs with sharing on after SetUp.
struct Sharing {
    explicit Sharing(bool on) { SetVorbisSetupSharing(on); }
    ~Sharing() { SetVorbisSetupSharing(true); }
};

class VorbisSetupSharing : public ::testing::Test {
protected:
    TempDir dir;
    // Files of three settings (rates and qualities that no other test uses);
    // "one" holds a single frame, "c1" six channels.
    std::vector<std::string> names{"a1", "b1", "a2", "c1", "b2", "a3", "one"};
    // Reference output for each name, decoded in SetUp with sharing off.
    std::map<std::string, Decoded> alone;

    void SetUp() override
    {
        test::makeOggVorbis(dir / "a1.ogg", 1, 20000, 32000, 0.3f);
        test::makeOggVorbis(dir / "a2.ogg", 1, 3000, 32000, 0.3f);
        test::makeOggVorbis(dir / "a3.ogg", 1, 70001, 32000, 0.3f);
        test::makeOggVorbis(dir / "one.ogg", 1, 1, 32000, 0.3f);
        test::makeOggVorbis(dir / "b1.ogg", 2, 9000, 24000, 0.7f);
        test::makeOggVorbis(dir / "b2.ogg", 2, 44100, 24000, 0.7f);
        test::makeOggVorbis(dir / "c1.ogg", 6, 12000, 32000, 0.3f);
        const Sharing off(false);
        // With sharing off, decoding all seven files must leave the built-setup count unchanged.
        const std::size_t built = VorbisSetupsBuilt();
        for (const auto& name : names)
            alone[name] = decodeFile(dir / (name + ".ogg"));
        EXPECT_EQ(VorbisSetupsBuilt(), built);
    }
};

TEST_F(VorbisSetupSharing, StreamsWithTheSameHeadersBuildOneSetupAndDecodeAsAlone)
{
    const std::size_t before = VorbisSetupsBuilt();
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(decodeFile(dir / (name + ".ogg")), alone[name]);
    }
    // There are three header settings: mono 32000 at 0.3 (a1, a2, a3, one), stereo 24000 at 0.7
    // (b1, b2), and six channels (c1). So seven decodes build three setups.
    EXPECT_EQ(VorbisSetupsBuilt() - before, 3u); // mono, stereo and six channels
    for (const auto& name : names) {
        SCOPED_TRACE(name + " from memory");
        EXPECT_EQ(decodeBytes(test::readFile(dir / (name + ".ogg"))), alone[name]);
    }
    // Decoding the same files from memory reuses the three setups and builds none.
    EXPECT_EQ(VorbisSetupsBuilt() - before, 3u);
}

TEST_F(VorbisSetupSharing, DecodersOnSeveralThreadsShareSetups)
{
    std::vector<std::jthread> threads;
    // Each thread counts only in its own slot and reads alone only through at(), so no lock is
    // needed.
    std::vector<int> mismatches(3, 0);
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (const auto& name : names)
                    if (!(decodeFile(dir / (name + ".ogg")) == alone.at(name)))
                        ++mismatches[std::size_t(t)];
        });
    // Clearing the vector joins every jthread before the counts are checked.
    threads.clear();
    EXPECT_EQ(mismatches, std::vector<int>(3, 0));
}

} // namespace
