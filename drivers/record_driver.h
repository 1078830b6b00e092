// The record driver: takes VoiceData from the CTS line of a serial port's modem status
// register, one sample per tick of its sample clock, into a region of memory (plain mode) or
// into a ring that rec_service writes out to a file (streaming mode).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "drivers/sample_clock.h"
#include "drivers/shared_position.h"
#include "pcsim/machine.h"

namespace drivers {

// Results of rec_start.
namespace rec_result {
constexpr std::uint16_t started = 0;
constexpr std::uint16_t ring_too_small = 1;
constexpr std::uint16_t already_active = 2;
constexpr std::uint16_t no_such_port = 3;
constexpr std::uint16_t start_outside_region = 4;
}  // namespace rec_result

// Results of rec_service.
namespace rec_service_result {
constexpr std::uint16_t ok = 0;
constexpr std::uint16_t nothing_to_write = 1;
constexpr std::uint16_t write_failed = 2;
}  // namespace rec_service_result

class RecordDriver {
  public:
    static constexpr const char* tick_name = "record driver tick (rec_tick)";
    static constexpr const char* break_name = "record driver Ctrl-Break (rec_break)";
    static constexpr std::uint32_t smallest_ring = 0x2000;
    // Modem status registers of COM1 to COM4: UART base + 6.
    static constexpr std::array<std::uint16_t, 4> status_ports{0x3FE, 0x2FE, 0x3EE, 0x2EE};

    // Registers the handlers; nothing is hooked until rec_install. The machine must outlive the
    // driver, whose destructor unhooks whatever still leads to it.
    explicit RecordDriver(pcsim::Machine& machine);
    RecordDriver(const RecordDriver&) = delete;
    RecordDriver& operator=(const RecordDriver&) = delete;

    // 0 installed; 1 already installed; 2 processor older than the 80286.
    std::uint16_t rec_install();
    // 0 removed (the clock stopped, INT 08h put back); 1 not installed.
    std::uint16_t rec_remove();
    // Starts a recording (results in rec_result). Arguments: region, region_size, streaming,
    // file_handle, port (1 to 4 for COM1 to COM4), start_offset.
    std::uint16_t rec_start(pcsim::FarPtr region, std::uint32_t size, std::uint16_t mode,
                            std::uint16_t handle, std::uint16_t port, std::uint32_t start_offset);
    // Streaming: writes the next recorded piece of the ring to the file, then, while the clock
    // runs, waits until the position has moved on. 0 after a write and in plain mode (at once);
    // 1 nothing to write (at once); 2 the write failed or was short.
    std::uint16_t rec_service();
    // Stops the clock; the count and the position stay. Result 0.
    std::uint16_t rec_stop();
    // Stores bytes_recorded and the position (offset in the region). Result 0.
    std::uint16_t rec_status(std::uint32_t& bytes_recorded_out, std::uint32_t& position_out);

    // The INT 08h and INT 23h handlers.
    void rec_tick(pcsim::InterruptFrame& frame) { clock_.tick(frame); }
    void rec_break(pcsim::InterruptFrame& frame) { clock_.break_exit(frame); }

    // For tests and tools: the handlers' code addresses and a view of the state.
    pcsim::FarPtr tick_handler() const { return clock_.tick_handler(); }
    pcsim::FarPtr break_handler() const { return clock_.break_handler(); }
    pcsim::FarPtr previous_tick_vector() const {
        return pcsim::FarPtr::unpack(clock_.saved_tick_vector.load(std::memory_order_acquire));
    }
    bool installed() const { return clock_.installed != 0; }
    bool active() const { return clock_.active.load(std::memory_order_acquire) != 0; }
    std::uint16_t port_in_use() const { return status_port; }
    std::uint32_t flush_offset() const;

  private:
    friend class SampleClock<RecordDriver>;
    // Called by the sample clock, with interrupts disabled.
    void sample_step(std::uint8_t bit);
    void byte_step();
    void clock_stopped() {}

    std::uint32_t next_chunk(pcsim::FarPtr recorded) const;

    pcsim::Machine& machine_;

    // The state of a recording.
    pcsim::FarPtr region_base;
    std::uint32_t region_size = 0;
    pcsim::FarPtr region_end;
    SharedPosition position;
    std::uint32_t bytes_recorded = 0;
    pcsim::FarPtr flush_position;
    std::uint16_t streaming = 0;
    std::uint16_t file_handle = 0;
    std::uint16_t status_port = 0;

    // Declared last: its destructor removes the driver while the state above still exists.
    SampleClock<RecordDriver> clock_;
};

}  // namespace drivers
