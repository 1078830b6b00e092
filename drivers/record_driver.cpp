// The record driver: start, streaming service, stop and status, and its sample and byte steps
// for the sample clock's tick handler.
#include "drivers/record_driver.h"

#include <algorithm>

#include "drivers/region.h"
#include "pcsim/memory.h"
#include "pcsim/serial_ports.h"

namespace drivers {

RecordDriver::RecordDriver(pcsim::Machine& machine) : machine_(machine), clock_(machine, *this) {}

std::uint16_t RecordDriver::rec_install() {
    return clock_.install();
}

std::uint16_t RecordDriver::rec_remove() {
    return clock_.remove();
}

std::uint16_t RecordDriver::rec_start(pcsim::FarPtr region, std::uint32_t size, std::uint16_t mode,
                                      std::uint16_t handle, std::uint16_t port,
                                      std::uint32_t start_offset) {
    if (active()) return rec_result::already_active;
    // The clock is stopped from here on, so the tick handler ignores all of the state.
    bytes_recorded = 0;
    region_base = region;
    const pcsim::FarPtr start = pcsim::region_address(region, start_offset);
    position.store(start);
    flush_position = start;
    region_size = size;
    region_end = pcsim::region_address(region, size);
    if (start_offset >= size) return rec_result::start_outside_region;
    file_handle = handle;
    if (port < 1 || port > status_ports.size()) return rec_result::no_such_port;
    status_port = status_ports[port - 1u];
    streaming = mode;
    // Plain mode takes any region; a streaming ring must give the writes room.
    if (streaming != 0 && region_size < smallest_ring) return rec_result::ring_too_small;
    clock_.clock_start();
    return rec_result::started;
}

std::uint32_t RecordDriver::next_chunk(pcsim::FarPtr recorded) const {
    const std::uint32_t flush = pcsim::region_position(region_base, flush_position);
    const std::uint32_t record = pcsim::region_position(region_base, recorded);
    // The bytes from the flush position up to the record position are complete; when the
    // record position has wrapped, everything up to the region's end is.
    const std::uint32_t up_to_recorder =
        record > flush ? record - flush : (record == flush ? 0 : no_bound);
    const std::uint32_t chunk =
        std::min({up_to_recorder, region_size - flush, bytes_to_64k_boundary(flush_position)});
    return transfer_size(chunk);
}

std::uint16_t RecordDriver::rec_service() {
    if (streaming == 0) return rec_service_result::ok;
    // No look at `active`: after rec_stop the caller writes out what is left this way.
    const pcsim::FarPtr recorded = position.sample(machine_.cpu());
    const std::uint32_t count = next_chunk(recorded);
    if (count == 0) return rec_service_result::nothing_to_write;
    const pcsim::DosResult written =
        machine_.dos().write(file_handle, flush_position, static_cast<std::uint16_t>(count));
    if (!written.ok() || written.value < count) return rec_service_result::write_failed;
    flush_position = advance_in_region(flush_position, region_base, region_size, count);
    clock_.wait_until_moved_on(position, recorded);
    return rec_service_result::ok;
}

std::uint16_t RecordDriver::rec_stop() {
    clock_.clock_stop();
    return 0;
}

std::uint16_t RecordDriver::rec_status(std::uint32_t& bytes_recorded_out,
                                       std::uint32_t& position_out) {
    pcsim::Cpu& cpu = machine_.cpu();
    cpu.cli();
    bytes_recorded_out = bytes_recorded;
    const pcsim::FarPtr at = position.load();
    const pcsim::FarPtr base = region_base;
    cpu.sti();
    position_out = pcsim::region_position(base, at);
    return 0;
}

std::uint32_t RecordDriver::flush_offset() const {
    return pcsim::region_position(region_base, flush_position);
}

void RecordDriver::sample_step(std::uint8_t) {
    // The byte moves one bit to the left and CTS enters at bit 0; after eight samples the
    // first stands in bit 7, and whatever the byte held before has been shifted out.
    const bool cts = (machine_.in8(status_port) & pcsim::SerialPorts::modem_status_cts) != 0;
    pcsim::Memory& memory = machine_.memory();
    const pcsim::FarPtr at = position.load();
    memory.write8(at, static_cast<std::uint8_t>((memory.read8(at) << 1) | (cts ? 1 : 0)));
}

void RecordDriver::byte_step() {
    // No stop test: recording overwrites the region's first bytes again until it is stopped.
    position.store(next_in_region(position.load(), region_base, region_end));
    ++bytes_recorded;
}

}  // namespace drivers
