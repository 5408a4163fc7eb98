#pragma once
// Text conversions between the program's UTF-8 texts and the 8-bit code pages
// that OJN files carry (glibc iconv).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwell {

inline constexpr const char* DefaultTextEncoding = "CP949";

// Whether iconv knows `encoding` for conversions from and to UTF-8.
bool IsKnownTextEncoding(const std::string& encoding);

struct EncodedText {
    std::string bytes;
    // A character that `encoding` cannot hold (or a byte that is not UTF-8)
    // was written as "?".
    bool replaced = false;
};

// Converts UTF-8 text to `encoding`, character by character, stopping at a
// zero character or before the character that would pass `maxBytes`; so a
// cut never splits a character. Throws tarnwell::Error for an unknown
// encoding.
EncodedText EncodeText(std::string_view utf8, const std::string& encoding, std::size_t maxBytes);

// Converts `bytes` in `encoding` to UTF-8; a byte sequence that does not
// decode becomes "?". Throws tarnwell::Error for an unknown encoding.
std::string DecodeText(std::string_view bytes, const std::string& encoding);

// Converts `bytes` in `encoding` to UTF-8 when every byte sequence decodes;
// nothing at the first that does not (a byte sequence that is invalid, cut
// short at the end, or has no character in `encoding`). Throws
// tarnwell::Error for an unknown encoding.
std::optional<std::string> DecodeTextStrictly(std::string_view bytes, const std::string& encoding);

// A fixed-size text field of a file header (its bytes up to the first zero
// byte, or all of them) in `encoding`, as UTF-8 as DecodeText makes it.
std::string DecodeTextField(std::span<const std::uint8_t> field, const std::string& encoding);

// Whether `bytes` is well-formed UTF-8 (plain ASCII is).
bool IsValidUtf8(std::string_view bytes);

// 3 when `start` begins with the UTF-8 byte-order mark (EF BB BF), else 0.
// Charts saved as UTF-8 often begin with one, ahead of their first "#".
inline std::size_t Utf8ByteOrderMarkLength(std::string_view start)
{
    return start.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

// Whether `start` begins with a UTF-16 byte-order mark (FF FE or FE FF).
inline bool HasUtf16ByteOrderMark(std::string_view start)
{
    return start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF");
}

// A chart's text when it is UTF-16 (it begins with the byte-order mark FF FE
// or FE FF): as UTF-8 behind the UTF-8 byte-order mark, so that every reader
// takes it as UTF-8 text; a lone surrogate or a last odd byte becomes "?".
// Nothing for any other bytes.
std::optional<std::string> Utf16TextToUtf8(std::string_view bytes);

} // namespace tarnwell
