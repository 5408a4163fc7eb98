/*
 * Checks how ParseBmsSamples turns a chart file's "#WAV" lines into SampleRegistry entries, each
 * with a slot, a path below the chart's folder, a name and a type, and logs a warning for each
 * code that names no slot. A table of chart texts is written in turn to one file in a folder whose
 * name holds a blank, parsed into a fresh registry, and compared with the expected entries in
 * registry order and with the log. Further tests cover earlier registrations, a chart named
 * without a folder, an unreadable chart that must throw an Error, and real charts.
 */
#include "core/Error.h"
#include "core/LogSink.h"
#include "convert/SampleImport.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// As the cases show, the name runs from after the last backslash to the last dot, and the type is
// the last three characters when a dot is present, else empty: "KICK.WAV 2" gives "KICK" and "V
// 2".
struct Expected {
    int slot;
    std::string fileText; // the path after the chart's folder part
    std::string name;
    std::string type;
};

struct ImportCase {
    const char* label;
    std::string chart;
    std::vector<Expected> entries; // in registry order
    std::vector<std::string> log;
};

// The expected text for a 1-based line number counted over every line of the chart, blank ones
// included.
std::string warning(int line)
{
    return "  Warning: #WAV line " + std::to_string(line) + " names no sample slot 1 to 999.";
}

TEST(ParseBmsSamples, FollowsTheImportRules)
{
    // The code is the two characters after "#WAV" read in base 36, so "1S" is 1 * 36 + 28 = 64 and
    // "RR" is 27 * 36 + 27 = 999, while "RS" gives 1000 and only draws a warning; the 7th
    // character is dropped whatever it is. A Ctrl-Z ends the chart, a lone CR is removed rather
    // than ending a line, and a byte-order mark is skipped only before the first line, so the
    // second one hides "#WAV02" without a warning.
    const ImportCase cases[] = {
        {"plain", "#WAV01 kick.wav\n", {{1, "KICK.WAV", "KICK", "WAV"}}, {}},
        {"lower case, blank in name", "#wav0a Kick Drum.ogg\n", {{10, "KICK DRUM.OGG", "KICK DRUM", "OGG"}}, {}},
        {"7th character dropped", "#WAV01kick.wav\n", {{1, "ICK.WAV", "ICK", "WAV"}}, {}},
        {"leading blank kept", "#WAV01  kick.wav\n", {{1, " KICK.WAV", " KICK", "WAV"}}, {}},
        {"text after the name", "#WAV01 kick.wav 2\n", {{1, "KICK.WAV 2", "KICK", "V 2"}}, {}},
        {"code alone", "#WAV01\n", {{1, "", "", ""}}, {}},
        {"code alone, trailing blank", "#WAV1S \n", {{64, "", "", ""}}, {}},
        {"any command after #WAV", "#WAVCMD 00 0F 61\n", {{454, " 00 0F 61", " 00 0F 61", ""}}, {}},
        {"last line wins, first place kept", "#WAV05 a.wav\n#WAV03 c.ogg\n#WAV05 b.ogg\n",
         {{5, "B.OGG", "B", "OGG"}, {3, "C.OGG", "C", "OGG"}}, {}},
        {"leading blank line does not qualify", "  #WAV01 a.ogg\n#WA\n#WAV", {}, {warning(3)}},
        {"codes naming no slot", "#TITLE x\n#WAV00 a.ogg\n\n#WAVRS b.ogg\n#WAVZZ c.ogg\n#WAV1 kick.ogg\n#WAV0! d.ogg\n#WAVRR e.ogg",
         {{999, "E.OGG", "E", "OGG"}}, {warning(2), warning(4), warning(5), warning(6), warning(7)}},
        {"line ends and Ctrl-Z", "#WAV01 a.ogg\r\n#WAV02 b\rc.ogg\r\n\x1a#WAV03 x.ogg\n",
         {{1, "A.OGG", "A", "OGG"}, {2, "BC.OGG", "BC", "OGG"}}, {}},
        {"CR-only line ends are dropped, not line ends", "#WAV01 a.ogg\r#WAV02 b.ogg\n",
         {{1, "A.OGG#WAV02 B.OGG", "A.OGG#WAV02 B", "OGG"}}, {}},
        {"trailing control characters cut", "#WAV01 a.ogg \t\x01 \n", {{1, "A.OGG", "A", "OGG"}}, {}},
        {"only a-z upper-cased", "#WAV01 \xe9t\xe9.ogg\xe9\n", {{1, "\xe9T\xe9.OGG\xe9", "\xe9T\xe9", "GG\xe9"}}, {}},
        {"backslash kept in the text", "#WAV01 sounds\\kick.ogg\n", {{1, "SOUNDS\\KICK.OGG", "KICK", "OGG"}}, {}},
        {"no line end at the end", "#WAV0Z a.ogg", {{35, "A.OGG", "A", "OGG"}}, {}},
        {"UTF-8 byte-order mark before the first line", "\xEF\xBB\xBF#WAV01 a.ogg\n\xEF\xBB\xBF#WAV02 b.ogg\n",
         {{1, "A.OGG", "A", "OGG"}}, {}},
        {"empty chart", "", {}, {}},
    };
    TempDir dir;
    fs::create_directory(dir / "song dir");
    const std::string chart = (dir / "song dir" / "chart.bms").string();
    // The expected path is this folder, joined with a forward slash, followed by the upper-cased
    // text.
    const std::string folder = (dir / "song dir").string() + "/";
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.label);
        test::writeText(chart, c.chart);
        SampleRegistry registry;
        VectorLogSink log;
        ParseBmsSamples(registry, chart, log);
        // A fresh registry per case, so the count is exactly the case's entries; a slot named
        // twice keeps a single entry.
        ASSERT_EQ(registry.count(), static_cast<int>(c.entries.size()));
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const TSample& sample = registry.at(static_cast<int>(i));
            EXPECT_EQ(sample.id, c.entries[i].slot);
            EXPECT_EQ(sample.path, folder + c.entries[i].fileText);
            EXPECT_EQ(sample.name, c.entries[i].name);
            EXPECT_EQ(sample.type, c.entries[i].type);
        }
        EXPECT_EQ(log.lines, c.log);
    }
}

// Slot 7 was registered before the parse, so the chart's #WAV07 replaces it at index 1 with the
// name "NEW", and slot 1 is appended after it rather than sorted by slot.
TEST(ParseBmsSamples, KeepsEarlierRegistrationsAndTheirPlaces)
{
    TempDir dir;
    test::writeText(dir / "chart.bms", "#WAV07 new.ogg\n#WAV01 one.ogg\n");
    SampleRegistry registry;
    registry.registerSample(3, "/keep/three.ogg");
    registry.registerSample(7, "/old/seven.wav");
    VectorLogSink log;
    ParseBmsSamples(registry, (dir / "chart.bms").string(), log);
    ASSERT_EQ(registry.count(), 3);
    EXPECT_EQ(registry.at(0).path, "/keep/three.ogg");
    EXPECT_EQ(registry.at(1).id, 7);
    EXPECT_EQ(registry.at(1).name, "NEW");
    EXPECT_EQ(registry.at(2).id, 1);
}

TEST(ParseBmsSamples, BareChartNameGivesBareFileTexts)
{
    TempDir dir;
    const fs::path previous = fs::current_path();
    // The working directory is put back right after the parse, before the assertions, since a
    // failed ASSERT returns from the test.
    fs::current_path(dir.path());
    test::writeText("chart.bms", "#WAV01 kick.ogg\n");
    SampleRegistry registry;
    VectorLogSink log;
    ParseBmsSamples(registry, "chart.bms", log);
    fs::current_path(previous);
    ASSERT_EQ(registry.count(), 1);
    EXPECT_EQ(registry.at(0).path, "KICK.OGG");
}

// A directory named like a chart must fail just as a missing file does; the message must hold both
// the path and the system's reason, and the registry stays empty.
TEST(ParseBmsSamples, UnreadableChartThrowsNamingTheFileAndReason)
{
    TempDir dir;
    fs::create_directory(dir / "folder.bms");
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {(dir / "missing.bms").string(), "No such file or directory"},
        {(dir / "folder.bms").string(), "Is a directory"},
    };
    for (const auto& c : cases) {
        SampleRegistry registry;
        VectorLogSink log;
        try {
            ParseBmsSamples(registry, c.path, log);
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const Error& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.path), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
        EXPECT_EQ(registry.count(), 0);
    }
}

// Real charts: a tab as the 7th character and a code-only line (dive), and
// more "#WAV" codes than slots (lilith uses codes up to ZZ).
TEST(ParseBmsSamples, ImportsRealCharts)
{
    const fs::path corpus = test::corpusDir() / "bms-rs";
    if (!fs::exists(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    {
        SampleRegistry registry;
        VectorLogSink log;
        const std::string chart = (corpus / "dive_withblank.bme").string();
        ParseBmsSamples(registry, chart, log);
        const std::string folder = corpus.string() + "/";
        ASSERT_EQ(registry.count(), 5);
        EXPECT_EQ(registry.at(0).id, 60);
        EXPECT_EQ(registry.at(0).path, folder + "CYMBALS\tCRASH 05.WAV");
        EXPECT_EQ(registry.at(1).name, "CYMBALS CRASH 10");
        EXPECT_EQ(registry.at(4).id, 64);
        // The code-only line gives the chart folder alone as its path.
        EXPECT_EQ(registry.at(4).path, folder);
        EXPECT_TRUE(log.lines.empty());
    }
    {
        SampleRegistry registry;
        VectorLogSink log;
        ParseBmsSamples(registry, (corpus / "lilith_mx.bms").string(), log);
        EXPECT_EQ(registry.count(), 995);
        ASSERT_EQ(log.lines.size(), 287u);
        EXPECT_EQ(log.lines.front(), warning(1011));
        EXPECT_EQ(registry.at(0).id, 1);
        EXPECT_EQ(registry.at(994).id, 999);
        EXPECT_EQ(registry.at(994).name, "LEAD_310");
    }
}

} // namespace
} // namespace tarnwell
