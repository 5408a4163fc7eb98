// Stands in for O2Game's engine logger, so that its OJN and OJM loaders
// compile on their own: messages go to standard error.
#pragma once
#include <cstdio>

namespace Logs {
    template <typename... Args>
    void Puts(const char *format, Args... args)
    {
        std::fprintf(stderr, format, args...);
        std::fputc('\n', stderr);
    }
} // namespace Logs
