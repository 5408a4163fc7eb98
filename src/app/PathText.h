#pragma once
// Paths typed or picked in the window reach the core through these, and
// only these: one conversion from Qt's text, the same for chart paths,
// pictures, samples and folders.
#include <QString>

#include <filesystem>
#include <string>

namespace tarnwell::app {

// The file or folder that the text names.
std::filesystem::path FilePath(const QString& text);
// The same path as the core's path text (ConversionJob, SampleRegistry).
std::string PathText(const QString& text);
// A core path text as the window shows it.
QString PathQString(const std::string& text);

} // namespace tarnwell::app
