#pragma once
// The song's two pictures, made from the pictures a folder's charts name.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell {

inline constexpr int LoadingPictureMaxWidth = 800;
inline constexpr int LoadingPictureMaxHeight = 600;
inline constexpr int PreviewPictureSide = 80;

// The loading picture: `source` (BMP, PNG or JPEG) as a JPEG, scaled down to
// fit 800 x 600 with its aspect kept (never scaled up). nullopt when the file
// does not decode as a picture; `reason` then says why.
std::optional<std::vector<std::uint8_t>> MakeLoadingPicture(const std::filesystem::path& source,
                                                            std::string& reason);

// The 80 x 80 preview: the middle square of `source`, scaled to 80 x 80, as
// a 24-bit BMP. nullopt when the file does not decode; `reason` then says why.
std::optional<std::vector<std::uint8_t>> MakePreviewPicture(const std::filesystem::path& source,
                                                            std::string& reason);

// The same two pictures from a picture file's bytes in memory (a file inside
// an archive): what the file of these bytes gives.
std::optional<std::vector<std::uint8_t>> MakeLoadingPicture(const std::vector<std::uint8_t>& bytes,
                                                            std::string& reason);
std::optional<std::vector<std::uint8_t>> MakePreviewPicture(const std::vector<std::uint8_t>& bytes,
                                                            std::string& reason);

} // namespace tarnwell
