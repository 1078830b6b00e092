// The playback driver: plays VoiceData through the PC speaker, one sample per tick of its
// sample clock, from a region of memory (plain mode) or from a file streamed through a ring in
// that region (streaming mode).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "drivers/sample_clock.h"
#include "drivers/shared_position.h"
#include "pcsim/machine.h"

namespace drivers {

// Results of play_start.
namespace play_result {
constexpr std::uint16_t started = 0;
constexpr std::uint16_t data_longer_than_region = 1;
constexpr std::uint16_t ring_too_small = 2;
constexpr std::uint16_t first_fill_failed = 3;
constexpr std::uint16_t already_active = 4;
constexpr std::uint16_t start_outside_region = 5;
}  // namespace play_result

// Result of play_service.
namespace play_service_result {
constexpr std::uint16_t ok = 0;
constexpr std::uint16_t read_failed = 1;
}  // namespace play_service_result

// Bits of the play_status result.
namespace play_status_bit {
constexpr std::uint16_t active = 0x01;
constexpr std::uint16_t refill_pending = 0x02;
}  // namespace play_status_bit

class PlaybackDriver {
  public:
    static constexpr const char* tick_name = "playback driver tick (play_tick)";
    static constexpr const char* break_name = "playback driver Ctrl-Break (play_break)";
    // A streaming ring smaller than this must hold the whole file.
    static constexpr std::uint32_t smallest_partial_ring = 0x2000;

    // Registers the handlers; nothing is hooked until play_install. The machine must outlive the
    // driver, whose destructor unhooks whatever still leads to it.
    explicit PlaybackDriver(pcsim::Machine& machine);
    PlaybackDriver(const PlaybackDriver&) = delete;
    PlaybackDriver& operator=(const PlaybackDriver&) = delete;

    // 0 installed; 1 already installed; 2 processor older than the 80286.
    std::uint16_t play_install();
    // 0 removed (the clock stopped, INT 08h put back); 1 not installed.
    std::uint16_t play_remove();
    // Starts a playback (results in play_result). Arguments: region, region_size, streaming,
    // file_handle, data_length, start_offset. In streaming mode it returns only after the
    // first byte has played when the first fill filled the whole ring.
    std::uint16_t play_start(pcsim::FarPtr region, std::uint32_t size, std::uint16_t mode,
                             std::uint16_t handle, std::uint32_t length,
                             std::uint32_t start_offset);
    // Streaming: reads the next piece of the file into the ring. Then, while the clock runs,
    // waits until the position has moved on. 0, or 1 after a failed or short read.
    std::uint16_t play_service();
    // Stops the clock; the count and the position stay. Result 0.
    std::uint16_t play_stop();
    // Stores bytes_played and the position (offset in the region); returns the activity bits.
    // Enables interrupts; may be called at interrupt level.
    std::uint16_t play_status(std::uint32_t& bytes_played_out, std::uint32_t& position_out);

    // The INT 08h and INT 23h handlers.
    void play_tick(pcsim::InterruptFrame& frame) { clock_.tick(frame); }
    void play_break(pcsim::InterruptFrame& frame) { clock_.break_exit(frame); }

    // For tests and tools: the handlers' code addresses and a view of the state.
    pcsim::FarPtr tick_handler() const { return clock_.tick_handler(); }
    pcsim::FarPtr break_handler() const { return clock_.break_handler(); }
    pcsim::FarPtr previous_tick_vector() const {
        return pcsim::FarPtr::unpack(clock_.saved_tick_vector.load(std::memory_order_acquire));
    }
    bool installed() const { return clock_.installed != 0; }
    bool active() const { return clock_.active.load(std::memory_order_acquire) != 0; }
    bool refill_is_pending() const { return refill_pending.load(std::memory_order_acquire) != 0; }
    // The stop position as an offset in the region, or nothing while none is set.
    std::optional<std::uint32_t> stop_offset() const;
    std::uint32_t fill_offset() const;
    std::uint32_t bytes_read_from_file() const { return bytes_read; }
    std::uint32_t data_length_given() const { return data_length; }

  private:
    friend class SampleClock<PlaybackDriver>;
    // Called by the sample clock, with interrupts disabled.
    void sample_step(std::uint8_t bit);
    void byte_step();
    void clock_stopped() { refill_pending.store(0, std::memory_order_release); }

    std::uint32_t next_chunk(pcsim::FarPtr played) const;

    pcsim::Machine& machine_;

    // The state of a playback.
    pcsim::FarPtr region_base;
    std::uint32_t region_size = 0;
    pcsim::FarPtr region_end;
    SharedPosition position;
    pcsim::FarPtr stop_position;  // none is the null address, which no position equals
    std::uint32_t data_length = 0;
    std::uint32_t bytes_played = 0;
    pcsim::FarPtr fill_position;
    std::uint32_t bytes_read = 0;
    std::atomic<std::uint16_t> refill_pending{0};
    std::uint16_t streaming = 0;
    std::uint16_t file_handle = 0;

    // Declared last: its destructor removes the driver while the state above still exists.
    SampleClock<PlaybackDriver> clock_;
};

}  // namespace drivers
