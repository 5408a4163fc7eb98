#pragma once
// Decoding an Ogg Vorbis stream begins by building the decoding tables of
// every codebook of its setup header, which costs about as much as decoding
// a short keysound. The keysounds of one song are mostly made by one encoder
// at one setting, so their setup headers are the same bytes: the tables are
// built once per distinct pair of identification and setup headers and
// shared by every stream that carries them.
//
// libvorbis keeps the tables in the codec setup behind vorbis_info, builds
// them when the first decoder is made from it (releases 1.0 to 1.3.7) and
// only reads them afterwards, so one built setup can stand in
// for the setup of any stream with the same headers, on any thread. Releases
// after 1.3.7 may build them per decoder: sharing is off for them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

typedef struct vorbis_info vorbis_info;

namespace tarnwell {

// A stream's identification and setup headers with their codebooks built,
// as one vorbis_info; never changed once made.
class VorbisSetup {
public:
    ~VorbisSetup();
    VorbisSetup(const VorbisSetup&) = delete;
    VorbisSetup& operator=(const VorbisSetup&) = delete;

    const vorbis_info& info() const { return *info_; }

private:
    friend struct VorbisSetupMaker;
    VorbisSetup();
    std::unique_ptr<vorbis_info> info_;
};

// Reads up to `size` bytes into `out` from where the last call stopped;
// returns the count read, 0 at the end.
using ReadSome = std::function<std::size_t(unsigned char* out, std::size_t size)>;

// The built setup for the first Vorbis stream of the Ogg bytes that `read`
// gives from their start, from a small process-wide store or built now;
// null when the headers cannot be read (not Ogg Vorbis, headers past the
// first 1 MB) or when this libvorbis may not share them. `serial` is set to
// the serial number of the stream whose headers were read.
std::shared_ptr<const VorbisSetup> SharedVorbisSetup(const ReadSome& read, long& serial);

// Turns sharing off and on (decoders opened afterwards follow), and counts
// the setups built so far: for tests and measurements.
void SetVorbisSetupSharing(bool on);
std::size_t VorbisSetupsBuilt();

} // namespace tarnwell
