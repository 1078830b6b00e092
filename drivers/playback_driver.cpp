// The playback driver: start, streaming service, stop and status, and its sample and byte
// steps for the sample clock's tick handler.
#include "drivers/playback_driver.h"

#include <algorithm>

#include "drivers/region.h"
#include "pcsim/memory.h"
#include "pcsim/speaker_port.h"

namespace drivers {

namespace {
constexpr std::uint8_t speaker_bits =
    pcsim::SpeakerPort::timer2_gate | pcsim::SpeakerPort::speaker_data;
}  // namespace

PlaybackDriver::PlaybackDriver(pcsim::Machine& machine)
    : machine_(machine), clock_(machine, *this) {}

std::uint16_t PlaybackDriver::play_install() {
    return clock_.install();
}

std::uint16_t PlaybackDriver::play_remove() {
    return clock_.remove();
}

std::uint16_t PlaybackDriver::play_start(pcsim::FarPtr region, std::uint32_t size,
                                         std::uint16_t mode, std::uint16_t handle,
                                         std::uint32_t length, std::uint32_t start_offset) {
    if (active()) return play_result::already_active;
    // The clock is stopped from here on, so the tick handler ignores all of the state.
    bytes_played = 0;
    bytes_read = 0;
    region_base = region;
    const pcsim::FarPtr start = pcsim::region_address(region, start_offset);
    position.store(start);
    fill_position = start;
    region_size = size;
    region_end = pcsim::region_address(region, size);
    if (start_offset >= size) return play_result::start_outside_region;
    data_length = length;
    file_handle = handle;
    streaming = mode;

    if (streaming == 0) {
        if (data_length > region_size) return play_result::data_longer_than_region;
        // Playback stops before the byte at data_length; a full region plays once, round to
        // where it started.
        stop_position =
            data_length < region_size ? pcsim::region_address(region, data_length) : region;
        clock_.clock_start();
        return play_result::started;
    }

    refill_pending.store(1, std::memory_order_release);
    stop_position = {};
    // A ring of any size will do when the whole file fits into it.
    if (region_size < data_length && region_size < smallest_partial_ring) {
        return play_result::ring_too_small;
    }
    // The first fill: the clock is not running yet, so its closing wait ends at once.
    if (play_service() != play_service_result::ok) return play_result::first_fill_failed;
    // A first fill that went right round the ring leaves the fill position on the start
    // position, with more of the file to come. A play_service that sampled the position before
    // the first byte had played would take that full ring for an empty one and read over
    // unplayed data, so the first byte plays before the caller gets control back.
    const bool ring_full = fill_position == start && bytes_read < data_length;
    clock_.clock_start();
    if (ring_full) clock_.wait_until_moved_on(position, start);
    return play_result::started;
}

std::uint32_t PlaybackDriver::next_chunk(pcsim::FarPtr played) const {
    const std::uint32_t fill = pcsim::region_position(region_base, fill_position);
    const std::uint32_t play = pcsim::region_position(region_base, played);
    // The ring holds the bytes from the play position up to the fill position; a fill position
    // behind the play position may only catch up with it, one ahead of it may run to the end.
    const std::uint32_t up_to_player = play > fill ? play - fill : no_bound;
    const std::uint32_t chunk =
        std::min({data_length - bytes_read, up_to_player, region_size - fill,
                  bytes_to_64k_boundary(fill_position)});
    return transfer_size(chunk);
}

std::uint16_t PlaybackDriver::play_service() {
    // Sampled on every path, so that a caller's loop is paced by the playback even when no
    // read is due.
    const pcsim::FarPtr played = position.sample(machine_.cpu());
    if (streaming != 0 && refill_pending.load(std::memory_order_acquire) != 0) {
        if (data_length == bytes_read) {
            // The whole file is in the ring: playback ends where the reading ended.
            machine_.cpu().cli();
            stop_position = fill_position;
            machine_.cpu().sti();
            refill_pending.store(0, std::memory_order_release);
        } else {
            const std::uint32_t count = next_chunk(played);
            const pcsim::DosResult read =
                machine_.dos().read(file_handle, fill_position, static_cast<std::uint16_t>(count));
            if (!read.ok() || read.value < count) return play_service_result::read_failed;
            bytes_read += count;
            fill_position = advance_in_region(fill_position, region_base, region_size, count);
        }
    }
    clock_.wait_until_moved_on(position, played);
    return play_service_result::ok;
}

std::uint16_t PlaybackDriver::play_stop() {
    clock_.clock_stop();
    return 0;
}

std::uint16_t PlaybackDriver::play_status(std::uint32_t& bytes_played_out,
                                          std::uint32_t& position_out) {
    pcsim::Cpu& cpu = machine_.cpu();
    cpu.cli();
    bytes_played_out = bytes_played;
    const pcsim::FarPtr at = position.load();
    // Taken with the position: a play_start from a timer hook may set a new region at any time.
    const pcsim::FarPtr base = region_base;
    cpu.sti();
    position_out = pcsim::region_position(base, at);
    cpu.cli();
    const bool pending = refill_pending.load(std::memory_order_acquire) != 0;
    const bool running = active();
    cpu.sti();
    return static_cast<std::uint16_t>((pending ? play_status_bit::refill_pending : 0) |
                                      (running ? play_status_bit::active : 0));
}

std::optional<std::uint32_t> PlaybackDriver::stop_offset() const {
    if (stop_position.is_null()) return std::nullopt;
    return pcsim::region_position(region_base, stop_position);
}

std::uint32_t PlaybackDriver::fill_offset() const {
    return pcsim::region_position(region_base, fill_position);
}

void PlaybackDriver::sample_step(std::uint8_t bit) {
    const std::uint8_t byte = machine_.memory().read8(position.load());
    const bool sample = ((byte >> (7 - bit)) & 1) != 0;
    // Bit 0, the gate of timer 2, stays clear so that the speaker follows bit 1 alone; bits 2
    // to 7 go back as they were read.
    const std::uint8_t control = machine_.in8(pcsim::ports::system_control);
    const auto written = static_cast<std::uint8_t>((control & ~speaker_bits) |
                                                   (sample ? pcsim::SpeakerPort::speaker_data : 0));
    machine_.out8(pcsim::ports::system_control, written);
}

void PlaybackDriver::byte_step() {
    const pcsim::FarPtr next = next_in_region(position.load(), region_base, region_end);
    if (next == stop_position) {
        // The position stays on the last byte played, and that byte is not counted.
        clock_.clock_stop();
        return;
    }
    position.store(next);
    ++bytes_played;
}

}  // namespace drivers
