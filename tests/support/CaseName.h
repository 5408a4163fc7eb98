#pragma once
// Readable names for parametrized tests. Every case type has a `name` (or a
// describe()); CaseName turns it into the test's name (letters, digits and
// "_" only, as GoogleTest requires), and a tuple of cases from
// testing::Combine into their names joined by "_". Without it, CTest lists a
// case by the bytes of its value, which also change from run to run.
#include <gtest/gtest.h>
#include <cctype>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace tarnwell::test {

inline std::string CaseIdentifier(std::string_view text)
{
    std::string out;
    for (const char c : text)
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out.empty() ? std::string("Unnamed") : out;
}

template <class Case>
std::string CaseText(const Case& c)
{
    if constexpr (requires { c.describe(); })
        return std::string(c.describe());
    else
        return std::string(c.name);
}

template <class... Cases>
std::string CaseText(const std::tuple<Cases...>& cases)
{
    std::string out;
    std::apply([&](const auto&... c) { ((out += (out.empty() ? "" : "_") + CaseText(c)), ...); }, cases);
    return out;
}

struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return CaseIdentifier(CaseText(info.param));
    }
};

} // namespace tarnwell::test
