#include "core/WholeFile.h"
#include "core/Error.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace tarnwell {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string errorOf(const auto& read)
{
    try {
        read();
    } catch (const Error& error) {
        return error.what();
    }
    return "no error";
}

// Mapped (from 0 bytes on) or read (below the size it maps from), a file's
// bytes are the same, and so is every error ReadWholeFile gives: the readers
// of inspect and the chart picture switched to it must not change a message.
TEST(WholeFileBytes, MappedOrReadTheSameBytesAndErrors)
{
    test::TempDir dir;
    Bytes content(70000);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    test::writeFile(dir / "chart.ojn", content);
    test::writeFile(dir / "empty.ojn", {});
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    for (const std::uint64_t mapFrom : {std::uint64_t{0}, WholeFileBytes::MapFrom}) {
        SCOPED_TRACE("mapped from " + std::to_string(mapFrom) + " bytes on");
        const WholeFileBytes file(dir / "chart.ojn", mapFrom);
        EXPECT_EQ(file.mapped(), mapFrom == 0);
        EXPECT_EQ(Bytes(file.bytes().begin(), file.bytes().end()), content);
        EXPECT_TRUE(WholeFileBytes(dir / "empty.ojn", mapFrom).bytes().empty());
        // Neither a folder nor a pipe without a writer holds the reading.
        for (const char* name : {"missing.ojn", "folder", "pipe"})
            EXPECT_EQ(errorOf([&] { WholeFileBytes(dir / name, mapFrom); }),
                      errorOf([&] { ReadWholeFile(dir / name); }))
                << name;
    }
    EXPECT_EQ(errorOf([&] { WholeFileBytes(dir / "missing.ojn", 0); }),
              "Cannot open \"" + (dir / "missing.ojn").string() + "\".");
}

} // namespace
} // namespace tarnwell
