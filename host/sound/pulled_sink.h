// A sink whose device pulls the sound: a sound card's callback, a page's audio worklet.
// When the device asks, the sound is made then and there by the sound maker (the machine's
// clock), so that a key's sound waits behind no more than the device's own buffer; while the
// sound is made elsewhere it comes from a playout queue kept a short lead ahead of the device.
// A device that stops asking is treated as gone, and the sound then passes by in real time.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>

#include "host/sound/audio_sink.h"
#include "host/sound/playout_queue.h"
#include "host/sound/sound_maker.h"

namespace host {

class PulledSink : public AudioSink {
  public:
    // How long the clock waits for the device before taking it as gone: `starting` until the
    // device has asked `requests_to_start` times (a stream just opened may start late), then
    // `running`.
    struct Patience {
        std::chrono::milliseconds starting;
        std::uint64_t requests_to_start;
        std::chrono::milliseconds running;
    };

    // The clock's side.
    bool make_sound_on_request(SoundMaker* maker) override;
    bool write(std::span<const std::int16_t> pcm) override;
    bool paces() const override { return true; }
    bool wants_more() const override;
    void wait_until_wanted() override;

  protected:
    PulledSink(PlayoutQueue::Lead lead, Patience patience) : queue_(lead), patience_(patience) {}

    // The device's side: `out` filled, from sound made now when there is a maker. The first
    // request waits for the first sound, or for the maker that makes it.
    void fill(std::span<std::int16_t> out);

    // Once the sound is complete: waits until the device has taken the last samples and asked
    // twice more, for at most the queue's length and `device_holds` beyond it. False when the
    // device is gone or did not get there.
    bool drain_to_device(std::chrono::microseconds device_holds);

    // Ends every wait of the device's side, before the device goes.
    void stop_waiting() { queue_.stop_waiting(); }

    // True while a device that was paused on purpose (a page's audio suspended while nothing
    // sounds) is starting again. A device that stopped asking is otherwise taken as gone and
    // the sound passes by; from this moment on the sound is queued for it instead, it is given
    // the starting patience, and its first take skips the silence queued before the sound.
    // Asked on the clock's thread.
    virtual bool device_resuming() const { return false; }

  private:
    PlayoutQueue queue_;
    const Patience patience_;
    // Held by the device's side while it asks the maker for sound, so that a maker taken away
    // is no longer in use once make_sound_on_request() returns.
    std::mutex maker_mutex_;
    SoundMaker* maker_ = nullptr;  // guarded by maker_mutex_
    // The writer's own (the clock's thread, or the device's while it runs the batches): set
    // while the device has stopped asking for sound, with the samples written since its last
    // wait, which then pass by in real time; and whether the device's resumption under way
    // has been seen.
    bool stalled_ = false;
    bool resuming_seen_ = false;
    std::uint64_t takes_at_stall_ = 0;
    std::size_t unplayed_ = 0;
};

// How long `samples` of the 48 kHz output last.
std::chrono::microseconds duration_of_samples(std::size_t samples);

}  // namespace host
