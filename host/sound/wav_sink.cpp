// Writing the speaker's sound to a WAV file.
#include "host/sound/wav_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/settings/quoted_value.h"
#include "host/sound/sample_timing.h"

namespace host {

namespace {

using Header = std::array<std::uint8_t, WavSink::header_bytes>;

// Taking the text as an array of five chars makes the compiler accept only four-letter tags; the
// closing null is not copied.
void put_text(Header& header, std::size_t at, const char (&text)[5]) {
    std::memcpy(header.data() + at, text, 4);
}

// Shifting puts the low byte first whatever the host's byte order: 0x1234 in 2 bytes is stored as
// 34 12.
void put_le(Header& header, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        header[at + static_cast<std::size_t>(i)] = (value >> (8 * i)) & 0xFF;
}

// The canonical 44-byte header of 16-bit mono PCM at the output rate.
Header wav_header(std::uint32_t data_bytes) {
    constexpr std::uint32_t bytes_per_sample = 2;
    Header header{};
    put_text(header, 0, "RIFF");
    // The RIFF size leaves out its own 8-byte chunk head: 1000 data bytes give 1036. At
    // max_data_bytes the sum is 4294967294, which still fits 32 bits.
    put_le(header, 4, data_bytes + (WavSink::header_bytes - 8), 4);
    put_text(header, 8, "WAVE");
    put_text(header, 12, "fmt ");
    // The length of the format fields that follow, offsets 20 to 35.
    put_le(header, 16, 16, 4);
    put_le(header, 20, 1, 2);  // PCM
    put_le(header, 22, 1, 2);  // mono
    put_le(header, 24, output_rate_hz, 4);
    put_le(header, 28, output_rate_hz * bytes_per_sample, 4);
    put_le(header, 32, bytes_per_sample, 2);
    put_le(header, 34, 16, 2);
    put_text(header, 36, "data");
    put_le(header, 40, data_bytes, 4);
    return header;
}

// A stream's header says "as long as it goes".
constexpr std::uint32_t unknown_length = static_cast<std::uint32_t>(WavSink::max_data_bytes);

// Goes on after short writes and interruptions, so true means every byte was taken.
bool write_all(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

base::Expected<std::unique_ptr<WavSink>> WavSink::create(const std::string& path) {
    const auto cannot_create = [&](int error_number) {
        return base::failure("cannot create the WAV file " + quote_value(path) + ": " +
                             std::strerror(error_number));
    };
    // An ending signal that comes while the file is made waits for its header: the file is
    // never left empty, which no player would take for a WAV file.
    const EndingSignalFence::Passage passage;
    // With O_NONBLOCK, opening a named pipe that has no reader fails at once instead of waiting
    // for one.
    base::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd) return cannot_create(errno);
    // Only the open must not wait. Were the flag left on, a full pipe would make write_data fail
    // with EAGAIN, and that error would end the sink.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    // Asking for the position moves nothing; it fails on a pipe, whose header can never be
    // rewritten.
    const bool seekable = ::lseek(fd.get(), 0, SEEK_CUR) >= 0;
    const Header header = wav_header(seekable ? 0 : unknown_length);
    if (!write_all(fd.get(), header.data(), header.size()))
        return cannot_create(errno == 0 ? EIO : errno);
    return std::unique_ptr<WavSink>(new WavSink(std::move(fd), path, seekable));
}

// The first error stays: when write() has already noted the size limit, a failure later in the
// same call does not replace it.
void WavSink::fail(const std::string& what, int error_number) {
    if (error_.empty())
        error_ = what + " the WAV file " + quote_value(path_) + ": " + std::strerror(error_number);
}

// Unlike write_all, reports how much was written before a failure, so that write() can count it in
// the header.
std::size_t WavSink::write_data(const std::uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t written = ::write(fd_.get(), bytes + done, count - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            fail("cannot write", errno);
            break;
        }
        if (written == 0) {
            fail("cannot write", ENOSPC);
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    return done;
}

bool WavSink::update_header() {
    if (!seekable_) return true;
    const Header header = wav_header(static_cast<std::uint32_t>(data_bytes_));
    // pwrite leaves the file position alone, so the next samples still go after the last ones.
    const ssize_t written = ::pwrite(fd_.get(), header.data(), header.size(), 0);
    if (written == static_cast<ssize_t>(header.size())) return true;
    fail("cannot update", written < 0 ? errno : EIO);
    return false;
}

bool WavSink::write(std::span<const std::int16_t> pcm) {
    if (!error_.empty()) return false;
    if (pcm.empty()) return true;
    // Held until the function returns, so it spans both the data and the header update.
    EndingSignalFence::Passage passage;
    // The process is ending by a signal: the file stays as it is, header and data agreeing.
    if (passage.process_ending()) return true;

    std::vector<std::uint8_t> bytes(pcm.size() * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        // The unsigned form keeps the two's complement bits: -2 becomes FFFE and is stored as FE
        // FF.
        const auto sample = static_cast<std::uint16_t>(pcm[i]);
        bytes[2 * i] = sample & 0xFF;
        bytes[2 * i + 1] = sample >> 8;
    }
    std::size_t wanted = bytes.size();
    // The part that fits is still written, while the error set here makes every later call return
    // false. Both totals are even, so the cut never splits a sample.
    if (data_bytes_ + wanted > max_data_bytes) {
        wanted = static_cast<std::size_t>(max_data_bytes - data_bytes_);
        error_ = "the WAV file " + quote_value(path_) +
                 " has reached the largest size a WAV file can have";
    }
    std::size_t done = write_data(bytes.data(), wanted);
    // `wanted` is even, so an odd count means write_data failed and error_ is set. No later write
    // can then start from the file position, which ftruncate leaves one byte past the new end.
    if (done % 2 != 0) {
        // Half a sample made it: the file keeps whole samples only.
        --done;
        if (seekable_ &&
            ::ftruncate(fd_.get(), static_cast<off_t>(header_bytes + data_bytes_ + done)) != 0) {
            fail("cannot shorten", errno);
        }
    }
    // Counted even after a failure, so that the header describes the samples that were kept.
    data_bytes_ += done;
    update_header();
    // Also false when the header update failed, as that sets error_ too.
    return error_.empty();
}

}  // namespace host
