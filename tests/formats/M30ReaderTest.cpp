// An OJM read from its file record by record (the renderer's way: headers
// first, each record's data when it is played) against the OJM parsed whole.
#include "core/Error.h"
#include "formats/M30Reader.h"
#include "convert/PackSamples.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// What reading gives: the records with their data, or the error's text.
std::string readWhole(const fs::path& path, std::vector<M30SampleRecord>& records)
{
    try {
        records = ReadM30(path.string()).samples;
    } catch (const Error& error) {
        return error.what();
    }
    return {};
}

std::string readByRecord(const fs::path& path, std::vector<M30SampleRecord>& records)
{
    try {
        records = ReadM30Records(path.string()).samples;
        for (M30SampleRecord& record : records) {
            EXPECT_TRUE(record.data.empty()) << record.name;
            record.data = ReadM30Data(path.string(), record);
        }
    } catch (const Error& error) {
        return error.what();
    }
    return {};
}

TEST(M30Reader, RecordsReadFromTheFileAreTheRecordsOfTheWholeFile)
{
    TempDir dir;
    test::makeOggVorbis(dir / "mono.ogg", 1, 3000);
    test::makeOggVorbis(dir / "stereo.ogg", 2, 5000);
    SampleRegistry registry;
    registry.registerSample(3, (dir / "mono.ogg").string());
    registry.registerSample(1, (dir / "stereo.ogg").string());
    WriteM30(dir.path().string(), "1", 1, registry);
    const Bytes whole = test::readFile(dir / "o2ma1.ojm");
    const std::size_t firstData = 28 + 52;
    const std::size_t secondRecord = whole.size() - (test::readFile(dir / "mono.ogg").size() + 52);
    // The whole file, and cut in the header, in a record's header and in its data.
    for (const std::size_t size : {whole.size(), std::size_t{20}, std::size_t{28 + 30}, firstData + 100,
                                   secondRecord + 10, whole.size() - 1}) {
        SCOPED_TRACE("the first " + std::to_string(size) + " bytes");
        test::writeFile(dir / "cut.ojm", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(size)));
        std::vector<M30SampleRecord> expected, got;
        const std::string expectedError = readWhole(dir / "cut.ojm", expected);
        EXPECT_EQ(readByRecord(dir / "cut.ojm", got), expectedError);
        // Only the whole file reads.
        EXPECT_EQ(expectedError.empty(), size == whole.size()) << expectedError;
        if (size == whole.size()) {
            ASSERT_EQ(expected.size(), 2u);
        }
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, expected[i].name);
            EXPECT_EQ(got[i].reference, expected[i].reference);
            EXPECT_EQ(got[i].kind, expected[i].kind);
            EXPECT_EQ(got[i].data, expected[i].data) << got[i].name;
        }
    }
    std::vector<M30SampleRecord> none;
    EXPECT_EQ(readByRecord(dir / "missing.ojm", none), "Cannot open \"" + (dir / "missing.ojm").string() + "\".");
    // A named pipe in the container's place is refused, not waited for.
    ASSERT_EQ(::mkfifo((dir / "pipe.ojm").c_str(), 0600), 0);
    EXPECT_EQ(readByRecord(dir / "pipe.ojm", none), "Cannot read \"" + (dir / "pipe.ojm").string() + "\".");
}

} // namespace
} // namespace tarnwell
