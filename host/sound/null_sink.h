// The silent sink: the sound goes nowhere and the caller keeps real time by the wall clock.
#pragma once

#include "host/sound/audio_sink.h"

namespace host {

class NullSink final : public AudioSink {
  public:
    bool write(std::span<const std::int16_t>) override { return true; }
    bool paces() const override { return false; }
};

}  // namespace host
