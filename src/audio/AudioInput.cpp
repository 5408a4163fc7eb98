/*
 * Each public method takes the mutex and works through the locked helpers, which call the
 * decoder's virtual functions. Opening is lazy: only valid() and rewind() open the source, so
 * read() returns -1 and the format queries give 0 or -1 until one of them has run. Changing the
 * source closes the decoder first, and the next open starts at frame 0.
 */
#include "audio/AudioInput.h"

#include <algorithm>
#include <cmath>

namespace tarnwell {

void AudioInput::setFileName(const std::filesystem::path& path)
{
    std::lock_guard lock(mutex_);
    // The decoder is closed while path_ and data_ still name what it opened.
    closeLocked();
    path_ = path;
    fromData_ = false;
    data_ = nullptr;
    dataSize_ = 0;
}

void AudioInput::setData(const std::uint8_t* data, std::size_t size, const std::filesystem::path& name)
{
    std::lock_guard lock(mutex_);
    closeLocked();
    path_ = name;
    fromData_ = true;
    data_ = data;
    dataSize_ = size;
}

// A decoder that does not override this reads only files, so input given by setData is never valid
// for it.
bool AudioInput::openData(const std::uint8_t*, std::size_t, const std::filesystem::path&, Format&)
{
    return false;
}

std::filesystem::path AudioInput::fileName() const
{
    std::lock_guard lock(mutex_);
    return path_;
}

bool AudioInput::valid()
{
    std::lock_guard lock(mutex_);
    return openLocked();
}

int AudioInput::channels() const
{
    std::lock_guard lock(mutex_);
    return open_ ? format_.channels : 0;
}

int AudioInput::sampleRate() const
{
    std::lock_guard lock(mutex_);
    return open_ ? format_.sampleRate : 0;
}

std::int64_t AudioInput::totalFrames() const
{
    std::lock_guard lock(mutex_);
    return open_ ? format_.frames : -1;
}

std::int64_t AudioInput::position() const
{
    std::lock_guard lock(mutex_);
    return position_;
}

bool AudioInput::rewind()
{
    std::lock_guard lock(mutex_);
    if (!openLocked())
        return false;
    if (position_ == 0)
        return true;
    if (format_.seekable && seekFrame(0)) {
        position_ = 0;
        return true;
    }
    // A stream that cannot seek starts again from a fresh open.
    closeLocked();
    return openLocked();
}

bool AudioInput::jump(double percent)
{
    std::lock_guard lock(mutex_);
    return jumpLocked(position_, percent);
}

bool AudioInput::jumpFrom(std::int64_t from, double percent)
{
    std::lock_guard lock(mutex_);
    return jumpLocked(from, percent);
}

bool AudioInput::jumpLocked(std::int64_t from, double percent)
{
    if (!open_ || !format_.seekable || format_.frames <= 0)
        return false;
    // With 1000 frames, from 250 and percent 10, the fraction is 0.25 + 0.1 = 0.35 and the target
    // is frame 350; percent -50 clamps to 0.
    const double fraction = std::clamp(double(from) / double(format_.frames) + percent / 100.0, 0.0, 1.0);
    const auto target = static_cast<std::int64_t>(std::nearbyint(fraction * double(format_.frames)));
    if (!seekFrame(target))
        return false;
    position_ = target;
    return true;
}

long AudioInput::read(std::int16_t* out, long frames)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return -1;
    if (frames <= 0)
        return 0;
    const long got = readFrames(out, frames);
    // A read of 0 or -1 frames leaves the position where it was.
    if (got > 0)
        position_ += got;
    return got;
}

void AudioInput::close()
{
    std::lock_guard lock(mutex_);
    closeLocked();
}

bool AudioInput::openLocked()
{
    if (open_)
        return true;
    Format format;
    if (fromData_) {
        if (!openData(data_, dataSize_, path_, format))
            return false;
    } else {
        // A folder or a missing file is no sound file; the decoders are only
        // asked about regular files.
        std::error_code ec;
        if (path_.empty() || !std::filesystem::is_regular_file(path_, ec))
            return false;
        if (!openFile(path_, format))
            return false;
    }
    // These are set only after a successful open, so a failed open leaves the input closed with
    // its format cleared.
    format_ = format;
    position_ = 0;
    open_ = true;
    return true;
}

void AudioInput::closeLocked()
{
    // closeFile is called only for an open decoder, never twice in a row.
    if (open_)
        closeFile();
    open_ = false;
    format_ = {};
    position_ = 0;
}

} // namespace tarnwell
