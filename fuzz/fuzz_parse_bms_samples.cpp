// Runs the "#WAV" batch import on arbitrary chart bytes: it must never crash,
// and the registry must only ever hold slots 1 to 999 under matching keys.
#include "core/Error.h"
#include "core/LogSink.h"
#include "convert/SampleImport.h"
#include "formats/SampleRegistry.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string chartPath()
{
    static const std::string path = "/tmp/fuzz_parse_bms_samples." + std::to_string(getpid()) + ".bms";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = chartPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size != 0)
        std::fwrite(data, 1, size, file);
    std::fclose(file);

    tarnwell::SampleRegistry registry;
    tarnwell::VectorLogSink log;
    try {
        tarnwell::ParseBmsSamples(registry, path, log);
    } catch (const tarnwell::Error&) {
    }
    for (int i = 0; i < registry.count(); ++i) {
        const tarnwell::TSample& sample = registry.at(i);
        if (sample.id < 1 || sample.id > 999)
            std::abort();
        if (registry.find(std::to_string(sample.id)) != &sample)
            std::abort();
    }
    std::remove(path.c_str());
    return 0;
}
