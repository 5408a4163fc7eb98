#pragma once
// Where the conversion's log lines go: the window's Output page, the command
// line's stdout, or a test's vector. Lines are whole lines without a line end.
#include <string>
#include <vector>

namespace tarnwell {

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void append(const std::string& line) = 0;
};

class VectorLogSink final : public LogSink {
public:
    void append(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

} // namespace tarnwell
