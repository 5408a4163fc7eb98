// The digests of the standard test messages.
#include "core/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwell {
namespace {

std::string hex(const Sha256Digest& digest)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest)
        text += {digits[byte >> 4], digits[byte & 15]};
    return text;
}

TEST(Sha256, StandardMessages)
{
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the block of the last bytes.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.message.data());
        EXPECT_EQ(hex(Sha256({bytes, c.message.size()})), c.digest) << c.message.size() << " bytes";
    }
}

} // namespace
} // namespace tarnwell
