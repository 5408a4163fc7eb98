#pragma once
// Text that comes from charts and other files of a song (titles, artists,
// file names they hold) on its way to a terminal. A chart's control
// characters would otherwise move the cursor, recolour the screen or retitle
// the terminal's window ("ESC ]0;...BEL"); they are shown escaped instead.
#include <string>
#include <string_view>

namespace tarnwell {

// `text` with every control character written as "\x" and its two hex
// digits: C0 controls (0x00 to 0x1F: ESC is "\x1b", a tab "\x09"), DEL
// ("\x7f") and, in UTF-8 text, the C1 controls U+0080 to U+009F ("\x9b").
// Everything else stays as it is: a backslash too (BMS paths are written
// with them), and the bytes of text that is not UTF-8. Every line the command line prints from such text passes
// through it. With `keepTabs`, a tab stays a tab: the conversion's log
// prints a chart's #WAV text as the chart writes it, and a tab does no more
// than move to the next tab stop.
std::string TerminalText(std::string_view text, bool keepTabs = false);

} // namespace tarnwell
