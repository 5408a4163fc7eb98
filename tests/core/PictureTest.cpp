#include "core/Picture.h"
#include "core/Error.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// The window and the command line read pictures through this one function:
// the kind follows the extension and the file must begin as that kind does.
TEST(LoadPicture, ChecksTheKindTheExtensionNamesBySignature)
{
    const Bytes bmp = bytesOf("BM\x36\0\0\0 rest of a bitmap"sv);
    const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0xFF, 0xD9};
    const Bytes png = bytesOf("\x89PNG\r\n\x1A\n....");
    const struct {
        const char* name;
        Bytes bytes;
        std::string error; // empty: loads; "@" stands for the file's path
    } cases[] = {
        {"preview.bmp", bmp, ""},
        {"PREVIEW.BMP", bmp, ""},
        {"loading.jpg", jpeg, ""},
        {"loading.jpeg", jpeg, ""},
        {"loading.JPeG", jpeg, ""},
        {"art.png", png, ""},
        {"art.gif", bytesOf("GIF89a...."), ""},
        {"damaged.jpg", bytesOf("not a pic"), "\"damaged.jpg\" is not a valid JPEG picture."},
        {"damaged.bmp", bytesOf("not a pic"), "\"damaged.bmp\" is not a valid BMP picture."},
        {"empty.jpeg", {}, "\"empty.jpeg\" is not a valid JPEG picture."},
        {"short.jpg", {0xFF, 0xD8}, "\"short.jpg\" is not a valid JPEG picture."},
        {"bitmap-named.jpg", bmp, "\"bitmap-named.jpg\" is not a valid JPEG picture."},
        {"jpeg-named.bmp", jpeg, "\"jpeg-named.bmp\" is not a valid BMP picture."},
        {"picture.xyz", bmp, "Unknown picture file extension (.xyz)"},
        {"picture.TXT", bmp, "Unknown picture file extension (.txt)"},
        {"no-extension", bmp, "Unknown picture file extension (.)"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        test::writeFile(path, c.bytes);
        if (c.error.empty()) {
            const PictureData picture = LoadPicture(path);
            EXPECT_EQ(picture.path, path.string());
            EXPECT_EQ(picture.size, static_cast<std::int32_t>(c.bytes.size()));
            EXPECT_EQ(picture.bytes, c.bytes);
            continue;
        }
        try {
            LoadPicture(path);
            ADD_FAILURE() << "loaded";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

TEST(LoadPicture, FileThatDoesNotOpenNamesItAndTheReason)
{
    test::TempDir dir;
    const auto path = dir / "none.bmp";
    try {
        LoadPicture(path);
        ADD_FAILURE() << "loaded";
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), "Cannot open file \"" + path.string() + "\". No such file or directory");
    }
}

TEST(PictureKinds, EveryKindHasExtensionsAndSignatures)
{
    for (const PictureKind& kind : PictureKinds) {
        SCOPED_TRACE(std::string(kind.name));
        ASSERT_FALSE(kind.extensions.empty());
        EXPECT_FALSE(kind.signatures.empty());
        for (const std::string_view extension : kind.extensions)
            EXPECT_EQ(PictureKindOf("x." + std::string(extension)), &kind);
    }
    EXPECT_EQ(PictureKindOf("x.jpg")->name, "JPEG");
    EXPECT_EQ(PictureKindOf("x.bmp")->name, "BMP");
}

} // namespace
} // namespace tarnwell
