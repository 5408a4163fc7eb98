#include "core/TextEncoding.h"

#include "core/Error.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace tarnwell {

namespace {

class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str()))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw Error("Unknown text encoding \"" + (to == "UTF-8" ? from : to) + "\".");
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of `in`; false when it holds anything the target cannot
    // take (the output is then unspecified).
    bool convert(std::string_view in, std::string& out)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.clear();
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char buffer[64];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t done = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            if (done == static_cast<std::size_t>(-1) && errno != E2BIG)
                return false;
        }
        // Flush any shift state back to the initial one.
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
            return false;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        return true;
    }

    // Converts as many bytes from the start of `in` as form one character;
    // returns how many were taken (0 when none form a character).
    std::size_t convertOne(std::string_view in, std::string& out)
    {
        for (std::size_t length = 1; length <= in.size() && length <= 4; ++length)
            if (convert(in.substr(0, length), out))
                return length;
        return 0;
    }

private:
    iconv_t cd_;
};

// Length of the UTF-8 sequence starting at `text[0]`, 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 0;
    return length;
}

} // namespace

std::string DecodeTextField(std::span<const std::uint8_t> field, const std::string& encoding)
{
    const auto* chars = reinterpret_cast<const char*>(field.data());
    return DecodeText(std::string_view(chars, strnlen(chars, field.size())), encoding);
}

bool IsValidUtf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        const std::size_t length = utf8SequenceLength(bytes);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

std::optional<std::string> Utf16TextToUtf8(std::string_view bytes)
{
    if (!HasUtf16ByteOrderMark(bytes))
        return std::nullopt;
    const bool little = bytes.starts_with("\xFF\xFE");
    const auto unit = [&](std::size_t at) -> std::uint32_t {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return little ? first | (std::uint32_t{second} << 8) : (std::uint32_t{first} << 8) | second;
    };
    std::string text = "\xEF\xBB\xBF";
    text.reserve(bytes.size() / 2 * 3 + 3);
    const auto append = [&](std::uint32_t c) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    std::size_t at = 2;
    for (; at + 1 < bytes.size(); at += 2) {
        const std::uint32_t c = unit(at);
        if (c >= 0xD800 && c < 0xDC00 && at + 3 < bytes.size()) {
            const std::uint32_t low = unit(at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                append(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        append(c >= 0xD800 && c < 0xE000 ? '?' : c);
    }
    if (at < bytes.size())
        text += '?';
    return text;
}

bool IsKnownTextEncoding(const std::string& encoding)
{
    if (encoding.empty())
        return false;
    const iconv_t to = iconv_open(encoding.c_str(), "UTF-8");
    if (to == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(to);
    const iconv_t from = iconv_open("UTF-8", encoding.c_str());
    if (from == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(from);
    return true;
}

EncodedText EncodeText(std::string_view utf8, const std::string& encoding, std::size_t maxBytes)
{
    if (encoding.empty())
        throw Error("Unknown text encoding \"\".");
    Converter converter(encoding, "UTF-8");
    std::string question;
    if (!converter.convert("?", question))
        question.assign(1, '?');

    EncodedText result;
    std::string character;
    std::size_t pos = 0;
    while (pos < utf8.size() && utf8[pos] != '\0') {
        const std::string_view rest = utf8.substr(pos);
        std::size_t length = utf8SequenceLength(rest);
        const std::string* piece = &character;
        if (length == 0) {
            length = 1; // a stray byte: one "?" for it
            piece = &question;
        } else if (!converter.convert(rest.substr(0, length), character)) {
            piece = &question;
        }
        if (result.bytes.size() + piece->size() > maxBytes)
            break;
        result.bytes += *piece;
        result.replaced = result.replaced || piece == &question;
        pos += length;
    }
    return result;
}

std::string DecodeText(std::string_view bytes, const std::string& encoding)
{
    if (encoding.empty())
        throw Error("Unknown text encoding \"\".");
    Converter converter("UTF-8", encoding);
    std::string out;
    std::string character;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t taken = converter.convertOne(bytes.substr(pos), character);
        if (taken == 0) {
            out += '?';
            ++pos;
        } else {
            out += character;
            pos += taken;
        }
    }
    return out;
}

std::optional<std::string> DecodeTextStrictly(std::string_view bytes, const std::string& encoding)
{
    if (encoding.empty())
        throw Error("Unknown text encoding \"\".");
    Converter converter("UTF-8", encoding);
    std::string out;
    if (!converter.convert(bytes, out))
        return std::nullopt;
    return out;
}

} // namespace tarnwell
