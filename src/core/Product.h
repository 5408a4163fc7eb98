#pragma once
// The program's one name and version, for the window's title, the log's first
// line, About and `tarnwell-cli --version`. CMake reads the version from here.
#include <string_view>

namespace tarnwell {
inline constexpr const char* ProductName = "Tarnwell RC2";
inline constexpr const char* ProductVersion = "0.2.0";
// Name and version as every front end shows them: "Tarnwell RC2 0.2.0".
inline constexpr const char* ProductTitle = "Tarnwell RC2 0.2.0";
static_assert(std::string_view(ProductTitle).starts_with(ProductName)
                  && std::string_view(ProductTitle).ends_with(ProductVersion),
              "the title is the name and the version");
} // namespace tarnwell
