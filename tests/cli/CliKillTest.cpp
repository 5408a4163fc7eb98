// tarnwell-cli killed (SIGKILL, as a closed terminal or an out-of-memory kill
// does) at points of a conversion: the output folder then holds the earlier
// files or the complete new ones, and nothing else. The program stops itself
// at a named point (the test hook TARNWELL_TEST_STOP_AT); the test looks at
// the folder while it is stopped and kills it there.
#include "CliProcess.h"
#include "core/OutputFolderLock.h"
#include "support/TestFiles.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Names = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

constexpr int SampleCount = 80;

using test::Child;
using test::runAndKill;

enum class Expect { Earlier, New };

struct KillCase {
    const char* name;
    std::string stopAt;       // "<file>:<point>"; "HALF" stands for half the new OJM's size
    Expect ojn, ojm;
    bool leftOnlyIfNamed;     // a temporary file of the container is left when it is named
    bool leftAlways;          // one is left in any case: named, not yet renamed
};

struct Variant {
    const char* name;
    bool namedTemporary;      // as on systems without unnamed files
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class CliKill : public testing::TestWithParam<std::tuple<KillCase, Variant>> {
protected:
    static void SetUpTestSuite()
    {
        song_ = new TempDir;
        // A few distinct samples under many names: encoding is slow.
        for (int i = 0; i < 3; ++i)
            test::makeOggVorbis(*song_ / ("distinct" + std::to_string(i) + ".ogg"), 2, 44100 * (4 + i), 44100, 0.4f);
        for (int slot = 1; slot <= SampleCount; ++slot)
            fs::copy_file(*song_ / ("distinct" + std::to_string(slot % 3) + ".ogg"),
                          *song_ / ("s" + std::to_string(slot) + ".ogg"));
        test::writeText(*song_ / "hx.bms", "#BPM 150\n#00111:01020301\n#00216:0405\n");
        fs::create_directory(*song_ / "earlier");
        fs::create_directory(*song_ / "new");
        const Child earlier = runAndKill(arguments(*song_ / "earlier", false), {}, song_->path(), *song_ / "earlier");
        const Child made = runAndKill(arguments(*song_ / "new", true), {}, song_->path(), *song_ / "new");
        ASSERT_EQ(earlier.exitCode, 0);
        ASSERT_EQ(made.exitCode, 0);
    }
    static void TearDownTestSuite()
    {
        delete song_;
        song_ = nullptr;
    }

    // The earlier run writes one sample and no chart; the new one the chart and all samples.
    static std::vector<std::string> arguments(const fs::path& output, bool full)
    {
        std::vector<std::string> args{"convert", "--id", "3", "--output", output.string(), "--scramble"};
        if (!full) {
            args.insert(args.end(), {"--title", "Earlier", "--sample", "1=" + (*song_ / "s1.ogg").string()});
            return args;
        }
        args.insert(args.end(), {"--title", "New", "--hx", (*song_ / "hx.bms").string()});
        for (int slot = 1; slot <= SampleCount; ++slot)
            args.insert(args.end(), {"--sample", std::to_string(slot) + "=" + (*song_ / ("s" + std::to_string(slot) + ".ogg")).string()});
        return args;
    }

    static Bytes file(const char* run, const char* name) { return test::readFile(*song_ / run / name); }

    static TempDir* song_;
};

TempDir* CliKill::song_ = nullptr;

TEST_P(CliKill, LeavesTheEarlierOrTheNewFilesAndNothingElse)
{
    const auto& [c, variant] = GetParam();
    const Bytes earlierOjn = file("earlier", "o2ma3.ojn"), earlierOjm = file("earlier", "o2ma3.ojm");
    const Bytes newOjn = file("new", "o2ma3.ojn"), newOjm = file("new", "o2ma3.ojm");
    ASSERT_NE(earlierOjn, newOjn);
    ASSERT_NE(earlierOjm, newOjm);
    ASSERT_GT(newOjm.size(), 1000000u) << "a container that takes a while to write";

    TempDir dir;
    fs::create_directory(dir / "out");
    test::writeFile(dir / "out" / "o2ma3.ojn", earlierOjn);
    test::writeFile(dir / "out" / "o2ma3.ojm", earlierOjm);
    const Names finalNames{OutputFolderLockName, "o2ma3.ojm", "o2ma3.ojn"};

    std::string stopAt = c.stopAt;
    if (stopAt == "HALF")
        stopAt = "o2ma3.ojm:bytes:" + std::to_string(newOjm.size() / 2);
    std::vector<std::string> environment{"TARNWELL_TEST_STOP_AT=" + stopAt};
    if (variant.namedTemporary)
        environment.push_back("TARNWELL_TEST_NAMED_TEMPORARY=1");
    const auto args = arguments(dir / "out", true);

    const Child child = runAndKill(args, environment, dir.path(), dir / "out");
    ASSERT_TRUE(child.stopped) << "the point " << stopAt << " was not reached; exit code " << child.exitCode;
    ASSERT_TRUE(child.killed);

    EXPECT_TRUE(test::readFile(dir / "out" / "o2ma3.ojn") == (c.ojn == Expect::New ? newOjn : earlierOjn));
    EXPECT_TRUE(test::readFile(dir / "out" / "o2ma3.ojm") == (c.ojm == Expect::New ? newOjm : earlierOjm));
    // What the folder held while stopped is what the kill left.
    EXPECT_EQ(test::fileNames(dir / "out"), child.namesWhileStopped);
    Names left = test::fileNames(dir / "out");
    std::erase_if(left, [&](const std::string& name) {
        return name == "o2ma3.ojm" || name == "o2ma3.ojn" || name == OutputFolderLockName;
    });
    const bool leftExpected = c.leftAlways || (c.leftOnlyIfNamed && variant.namedTemporary);
    if (!leftExpected) {
        EXPECT_EQ(left, Names{});
    } else {
        // One temporary file of the file being written, of the killed process.
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(left[0].starts_with(".o2ma3.oj")) << left[0];
        EXPECT_TRUE(left[0].ends_with(".tmp")) << left[0];
    }

    // The next run in the folder completes and removes what the killed one left.
    environment.erase(environment.begin()); // no stop
    const Child next = runAndKill(args, environment, dir.path(), dir / "out");
    ASSERT_EQ(next.exitCode, 0);
    EXPECT_TRUE(test::readFile(dir / "out" / "o2ma3.ojn") == newOjn);
    EXPECT_TRUE(test::readFile(dir / "out" / "o2ma3.ojm") == newOjm);
    EXPECT_EQ(test::fileNames(dir / "out"), finalNames);
}

INSTANTIATE_TEST_SUITE_P(, CliKill, testing::Combine(
    testing::Values(
        KillCase{"BeforeTheChart", "o2ma3.ojn:created", Expect::Earlier, Expect::Earlier, true, false},
        KillCase{"BeforeTheContainer", "o2ma3.ojm:created", Expect::New, Expect::Earlier, true, false},
        KillCase{"DuringTheContainer", "HALF", Expect::New, Expect::Earlier, true, false},
        KillCase{"ContainerCompleteNotRenamed", "o2ma3.ojm:before-rename", Expect::New, Expect::Earlier, true, true},
        KillCase{"ContainerRenamedFolderNotFlushed", "o2ma3.ojm:renamed", Expect::New, Expect::New, false, false},
        KillCase{"AfterTheContainer", "o2ma3.ojm:committed", Expect::New, Expect::New, false, false}),
    testing::Values(Variant{"Unnamed", false}, Variant{"Named", true})),
    test::CaseName());

} // namespace
} // namespace tarnwell
