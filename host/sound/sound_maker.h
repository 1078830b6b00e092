// Sound made on the device's request. A device that asks for sound from a thread of its own can
// have the sound made there, just before it plays it: no other thread has to keep a lead ahead of
// the device and wake as often as the device does, and a key's sound waits behind nothing but the
// device's own buffer.
#pragma once

#include <cstddef>
#include <functional>

namespace host {

class SoundMaker {
  public:
    virtual ~SoundMaker() = default;
    // Called on the device's thread each time it asks for sound: writes sound to the sink until
    // `samples_wanted()` (48 kHz samples the device still lacks) is 0. The last batch is cut to
    // what is wanted, so that no sound made ahead waits in front of the next key's. Returns
    // having written nothing while the sound is made elsewhere for the time being; the device
    // then plays what was written ahead.
    virtual void make_sound(const std::function<std::size_t()>& samples_wanted) = 0;
};

}  // namespace host
