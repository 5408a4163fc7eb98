#include "core/LogSink.h"

namespace tarnwell {

std::string FormatLogLine(const LogLine& line)
{
    const char* word = nullptr;
    switch (line.severity) {
    case LogSeverity::Plain:
        return line.text;
    case LogSeverity::Information:
        word = "  Information: ";
        break;
    case LogSeverity::Warning:
        word = "  Warning: ";
        break;
    case LogSeverity::Error:
        word = "  ERROR: ";
        break;
    }
    std::string text = word + line.text;
    if (line.lineNumber) {
        switch (line.lineNumberPlace) {
        case LineNumberPlace::NotShown:
            break;
        case LineNumberPlace::AtLine:
            text += " at line " + std::to_string(*line.lineNumber) + ".";
            break;
        case LineNumberPlace::LineColon:
            text += " line: " + std::to_string(*line.lineNumber) + ".";
            break;
        }
    }
    return text;
}

} // namespace tarnwell
