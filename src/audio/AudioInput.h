#pragma once
// A sound file decoder as the preview player and the sound output see it: a
// file name, a validity check, the format of its PCM and a read position that
// can jump. Every operation is safe to call from any thread: the output reads
// on its own thread while the window jumps and changes files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>

namespace tarnwell {

class AudioInput {
public:
    AudioInput() = default;
    virtual ~AudioInput() = default;
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    // Setting the file name closes a file that was open.
    void setFileName(const std::filesystem::path& path);
    std::filesystem::path fileName() const;
    // Reads the `size` bytes at `data` instead of a file (a file inside an
    // archive); they must stay in place while this input reads them. `name`
    // is the file's name: it is what fileName() gives and may tell a decoder
    // the format as a file's name would. Closes a file that was open. Only
    // decoders that read from memory are valid for it.
    void setData(const std::uint8_t* data, std::size_t size, const std::filesystem::path& name);

    // Opens the file unless it is open already; false for a missing or
    // unreadable file, a file of another format or a stream that does not
    // decode. A file that is open stays where it is.
    bool valid();
    // The output's format: 1 or 2 channels of 16-bit PCM (more channels are
    // mixed down to stereo). 0 while no file is open.
    int channels() const;
    int sampleRate() const;
    // Sample frames of the whole file; -1 when the file cannot tell.
    std::int64_t totalFrames() const;
    // The frame that the next read returns.
    std::int64_t position() const;

    // Opens the file if needed and goes back to its first frame.
    bool rewind();
    // Relative jump: the position becomes (from ÷ length + percent ÷ 100) of
    // the whole, limited to 0 and 1, rounded to the nearest frame. `from` is
    // the current position for jump(). Nothing happens, and the result is
    // false, for a file that cannot seek or whose length is 0 or unknown.
    bool jump(double percent);
    bool jumpFrom(std::int64_t from, double percent);

    // Reads up to `frames` interleaved frames into `out`; returns the number
    // read, 0 at the end of the file and -1 when the file is not open or
    // does not decode.
    long read(std::int16_t* out, long frames);

protected:
    struct Format {
        int channels = 0;
        int sampleRate = 0;
        std::int64_t frames = -1;
        bool seekable = false;
    };

    // Called with the lock held. openFile, only called for a regular file,
    // fills `format` or returns false (closing what it opened); seekFrame
    // moves to an exact frame.
    virtual bool openFile(const std::filesystem::path& path, Format& format) = 0;
    // The same for bytes in memory; `name` is the file name they came from.
    virtual bool openData(const std::uint8_t* data, std::size_t size, const std::filesystem::path& name,
                          Format& format);
    virtual void closeFile() = 0;
    virtual bool seekFrame(std::int64_t frame) = 0;
    virtual long readFrames(std::int16_t* out, long frames) = 0;

    // Derived destructors call this: closeFile is theirs.
    void close();

private:
    bool openLocked();
    void closeLocked();
    bool jumpLocked(std::int64_t from, double percent);

    mutable std::mutex mutex_;
    std::filesystem::path path_;
    bool fromData_ = false; // the bytes at `data_` are read instead of a file
    const std::uint8_t* data_ = nullptr;
    std::size_t dataSize_ = 0;
    bool open_ = false;
    Format format_;
    std::int64_t position_ = 0;
};

} // namespace tarnwell
