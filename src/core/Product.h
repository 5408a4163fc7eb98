#pragma once
// The program's one name and version, for the window's title, the log's first
// line, About and `tarnwell-cli --version`. CMake reads the version from here.
namespace tarnwell {
inline constexpr const char* ProductName = "Tarnwell RC2";
inline constexpr const char* ProductVersion = "0.2.0";
} // namespace tarnwell
