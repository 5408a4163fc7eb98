// inspect --png: the chart picture of an OJN file, drawn without a display.
// Builds without Qt (TARNWELL_GUI=OFF) take the options and say that
// pictures are not available.
#include "cli/Cli.h"

#include "formats/OjnNotes.h"
#include "core/Error.h"

#include <cmath>
#include <cstdio>
#include <optional>

#if defined(TARNWELL_CHART_PICTURES)
#include "chartview/ChartPicture.h"
#include "chartview/PngFile.h"

#include <QGuiApplication>
#include <QImage>
#include <QString>
#endif

namespace tarnwell::cli {

namespace {

std::optional<int> difficultyOf(const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    for (std::size_t d = 0; d < DifficultyNames.size(); ++d)
        if (name == DifficultyNames[d])
            return static_cast<int>(d);
    throw UsageError("--difficulty: \"" + name + "\" is not EX, NX or HX.");
}

double pixelsPerSecondOf(const std::string& text, double fallback)
{
    if (text.empty())
        return fallback;
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || !std::isfinite(value) || value <= 0 || value > 2000)
        throw UsageError("--pixels-per-second: \"" + text + "\" is not a number above 0 and up to 2000.");
    return value;
}

} // namespace

bool TakeChartPngOption(const std::vector<std::string>& args, std::size_t& i, ChartPngRequest& request)
{
    const std::string& arg = args[i];
    std::string* value = arg == "--png"                 ? &request.output
        : arg == "--difficulty"                          ? &request.difficulty
        : arg == "--pixels-per-second"                   ? &request.pixelsPerSecond
                                                         : nullptr;
    if (!value)
        return false;
    if (i + 1 >= args.size())
        throw UsageError(arg + " needs a value.");
    *value = args[++i];
    return true;
}

int WriteChartPng(const std::string& path, const ChartPngRequest& request, bool json)
{
    if (request.output.empty())
        throw UsageError("--difficulty and --pixels-per-second go with --png.");
    if (json)
        throw UsageError("--png and --json do not go together.");
    const std::optional<int> difficulty = difficultyOf(request.difficulty);
#if defined(TARNWELL_CHART_PICTURES)
    ChartPictureOptions options;
    options.difficulty = difficulty;
    options.pixelsPerSecond = pixelsPerSecondOf(request.pixelsPerSecond, DefaultPixelsPerSecond);
    const ChartDocument document = LoadChartDocument(path);

    // Text needs a QGuiApplication; without a display it draws offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "tarnwell-cli";
    char* argv[] = {name, nullptr};
    const QGuiApplication application(argc, argv);

    const QImage picture = DrawChartPicture(document, options);
    const QString output = QString::fromLocal8Bit(request.output.c_str());
    if (!WritePng(picture, output))
        throw Error("Couldn't write the picture \"" + request.output + "\".");
    const ChartLayout layout = LayoutChart(document, options);
    std::printf("Chart picture \"%s\": %d x %d pixels, %s pixels per second\n", request.output.c_str(),
                picture.width(), picture.height(),
                QString::number(layout.pixelsPerSecond(), 'g', 6).toUtf8().constData());
    if (!document.notice.empty())
        std::printf("%s\n", document.notice.c_str());
    return ExitOk;
#else
    (void)path;
    (void)difficulty;
    (void)pixelsPerSecondOf(request.pixelsPerSecond, 1);
    throw Error("Chart pictures are not available in this build of tarnwell-cli (built without Qt).");
#endif
}

} // namespace tarnwell::cli
