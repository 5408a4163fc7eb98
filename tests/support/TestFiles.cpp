#include "support/TestFiles.h"

#include "core/LittleEndian.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace tarnwell::test {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("tarnwell-test-" + std::to_string(rd()));
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Restore write access first: tests make read-only folders.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::vector<std::uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const fs::path& path)
{
    const auto bytes = readFile(path);
    return {bytes.begin(), bytes.end()};
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void writeText(const fs::path& path, const std::string& text)
{
    writeFile(path, {text.begin(), text.end()});
}

std::vector<std::string> fileNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    // Without this the first write past the limit kills the process.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
}

void makeOggVorbis(const fs::path& path, int channels, long frames, int rate, float quality)
{
    std::FILE* out = std::fopen(path.string().c_str(), "wb");
    if (!out)
        throw std::runtime_error("cannot write " + path.string());

    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0)
        throw std::runtime_error("vorbis_encode_init_vbr failed");
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 12345);
    // Writes the pages that `next` (ogg_stream_pageout or ogg_stream_flush)
    // gives; true once the end-of-stream page is written.
    auto writePages = [&](int (*next)(ogg_stream_state*, ogg_page*)) {
        ogg_page page;
        bool last = false;
        while (!last && next(&os, &page)) {
            std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), out);
            std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), out);
            last = ogg_page_eos(&page) != 0;
        }
        return last;
    };

    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    writePages(ogg_stream_flush);

    long written = 0;
    bool eos = false;
    while (!eos) {
        const long chunk = std::min<long>(1024, frames - written);
        if (chunk > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(chunk));
            for (long i = 0; i < chunk; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = 0.5f * std::sin(2.0 * M_PI * 440.0 * (c + 1) * double(written + i) / rate);
            vorbis_analysis_wrote(&vd, static_cast<int>(chunk));
            written += chunk;
        } else {
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                eos = eos || writePages(ogg_stream_pageout);
            }
        }
        if (chunk <= 0 && !eos) {
            // Flush whatever is left after the end-of-stream mark.
            writePages(ogg_stream_flush);
            eos = true;
        }
    }

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    std::fclose(out);
}

std::vector<std::uint8_t> wavHeader(int channels, long frames, int rate)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(44);
    auto tag = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
    const std::uint32_t dataSize = std::uint32_t(frames) * std::uint32_t(channels) * 2;
    tag("RIFF");
    appendLittleEndian(bytes, std::uint32_t(36 + dataSize));
    tag("WAVE");
    tag("fmt ");
    appendLittleEndian(bytes, std::uint32_t(16));
    appendLittleEndian(bytes, std::uint16_t(1)); // PCM
    appendLittleEndian(bytes, std::uint16_t(channels));
    appendLittleEndian(bytes, std::uint32_t(rate));
    appendLittleEndian(bytes, std::uint32_t(rate * channels * 2));
    appendLittleEndian(bytes, std::uint16_t(channels * 2));
    appendLittleEndian(bytes, std::uint16_t(16));
    tag("data");
    appendLittleEndian(bytes, dataSize);
    return bytes;
}

void makeWav(const fs::path& path, int channels, long frames, int rate)
{
    std::vector<std::uint8_t> bytes = wavHeader(channels, frames, rate);
    bytes.reserve(bytes.size() + std::size_t(frames) * std::size_t(channels) * 2);
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            appendLittleEndian(bytes, std::int16_t(12000 * std::sin(2.0 * M_PI * 440.0 * (c + 1) * double(i) / rate)));
    writeFile(path, bytes);
}

fs::path sourceDir() { return TARNWELL_SOURCE_DIR; }
fs::path demoDir() { return sourceDir() / "data" / "demo"; }
fs::path corpusDir()
{
    // A checkout elsewhere (a second work tree) names the corpus in the environment.
    if (const char* dir = std::getenv("TARNWELL_CORPUS_DIR"); dir && *dir)
        return dir;
    return sourceDir().parent_path() / "shared" / "corpus";
}

} // namespace tarnwell::test
