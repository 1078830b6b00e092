// The speaker into a 16-bit mono 48 kHz WAV file. The header is brought up to date with every
// write, so even a program that ends abruptly leaves a valid file of the sound so far.
#pragma once

#include <memory>
#include <string>

#include "host/sound/audio_sink.h"

struct sf_private_tag;

namespace host {

class WavSink final : public AudioSink {
  public:
    // Creates or truncates the file; null with a one-line `error` when it cannot be created.
    static std::unique_ptr<WavSink> create(const std::string& path, std::string& error);
    ~WavSink() override;
    WavSink(const WavSink&) = delete;
    WavSink& operator=(const WavSink&) = delete;

    bool write(std::span<const std::int16_t> pcm) override;
    bool paces() const override { return false; }
    std::string error() const override { return error_; }

  private:
    WavSink(sf_private_tag* file, std::string path) : file_(file), path_(std::move(path)) {}

    sf_private_tag* file_;
    std::string path_;
    std::string error_;
};

}  // namespace host
