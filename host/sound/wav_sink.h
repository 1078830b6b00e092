// The speaker into a 16-bit mono 48 kHz WAV file. The header is brought up to date with every
// write, together with the data (an ending signal waits for both), so even a program that ends
// abruptly leaves a valid file whose header matches the sound so far. A write that fails (a
// full disk) keeps the whole samples that fit, with the header to match, and is the sink's
// error from then on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/expected.h"
#include "base/unique_fd.h"
#include "host/sound/audio_sink.h"
#include "host/sound/ending_signal_fence.h"

namespace host {

class WavSink final : public AudioSink {
  public:
    static constexpr std::size_t header_bytes = 44;
    // The most sound a RIFF file's 32-bit sizes can describe, in whole samples.
    static constexpr std::uint64_t max_data_bytes = (0xFFFF'FFFFu - (header_bytes - 8)) & ~1u;

    // Creates or truncates the file; a one-line error when it cannot be created. The open never
    // waits (a named pipe without a reader is an error).
    static base::Expected<std::unique_ptr<WavSink>> create(const std::string& path);
    WavSink(const WavSink&) = delete;
    WavSink& operator=(const WavSink&) = delete;

    bool write(std::span<const std::int16_t> pcm) override;
    bool paces() const override { return false; }
    std::string error() const override { return error_; }

  private:
    WavSink(base::UniqueFd fd, std::string path, bool seekable)
        : fd_(std::move(fd)), path_(std::move(path)), seekable_(seekable) {}
    // Writes what it can; the bytes written.
    std::size_t write_data(const std::uint8_t* bytes, std::size_t count);
    bool update_header();
    void fail(const std::string& what, int error_number);

    base::UniqueFd fd_;
    std::string path_;
    // A pipe or terminal takes the sound as a stream, with the header written once.
    bool seekable_;
    std::uint64_t data_bytes_ = 0;
    std::string error_;
    EndingSignalFence fence_;
};

}  // namespace host
