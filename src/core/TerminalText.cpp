#include "core/TerminalText.h"

#include "core/TextEncoding.h"

namespace tarnwell {

std::string TerminalText(std::string_view text, bool keepTabs)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    // In text that is not UTF-8 (a name in CP932, say) C2 and the next byte are not one character.
    const bool utf8 = IsValidUtf8(text);
    const auto escape = [&](unsigned code) { shown += {'\\', 'x', digits[code >> 4], digits[code & 15]}; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && !(keepTabs && byte == '\t')) || byte == 0x7F) {
            escape(byte);
        } else if (utf8 && byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80
                   && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            escape(static_cast<unsigned char>(text[++i])); // U+0080 to U+009F
        } else {
            shown += text[i];
        }
    }
    return shown;
}

} // namespace tarnwell
