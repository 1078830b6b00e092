// Helpers for the voice driver tests.
#include "tests/drivers/driver_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "pcsim/memory.h"

namespace drivers_test {

// Makes the inputs of the driver tests and turns what the drivers did back into comparable bytes
// and bits. Samples run from bit 7 down to bit 0 throughout: PatternCts feeds them that way,
// samples_of unpacks them and bytes_of packs them again. Played samples come back from
// SpeakerCapture or from the machine's port log, which must be switched on before the writes of
// interest.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> pattern_bytes(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(count);
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of this generator repeat quickly; the lowest one
        // simply alternates.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

pcsim::FarPtr allocate_region(pcsim::Machine& machine, std::uint32_t size, std::uint16_t offset) {
    // The block must hold the offset as well as the region, rounded up to 16-byte paragraphs:
    // offset 0x123 and size 100 need 391 bytes, so 25 paragraphs.
    const std::uint32_t paragraphs = (std::uint32_t{offset} + size + 15) / 16;
    const auto segment = machine.dos().allocate(paragraphs);
    EXPECT_TRUE(segment.has_value()) << "no memory for a region of " << size << " bytes";
    // A failed allocation marks the test as failed but doesn't end it, so an address is still
    // returned.
    return {segment.value_or(0x1000), offset};
}

void write_region(pcsim::Machine& machine, pcsim::FarPtr base,
                  const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The address is worked out for each byte, as a region may be longer than the 64 KB a
        // 16-bit offset spans.
        machine.memory().write8(pcsim::region_address(base, static_cast<std::uint32_t>(i)),
                                bytes[i]);
    }
}

std::vector<std::uint8_t> read_region(pcsim::Machine& machine, pcsim::FarPtr base,
                                      std::uint32_t position, std::uint32_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        bytes[i] = machine.memory().read8(pcsim::region_address(base, position + i));
    }
    return bytes;
}

std::vector<bool> samples_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<bool> samples;
    samples.reserve(bytes.size() * 8);
    for (const std::uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) samples.push_back(((byte >> bit) & 1) != 0);
    }
    return samples;
}

// The clock is ignored: each call uses up one sample, so an extra read shifts all that follow.
// Read 10 gives bit 5 of byte 1.
bool PatternCts::cts_at(pcsim::Clocks) {
    const std::size_t index = reads_++;
    if (index / 8 >= bytes_.size()) return after_;
    return ((bytes_[index / 8] >> (7 - index % 8)) & 1) != 0;
}

// Walks the changes once, so they must be in time order. The line counts as low before the first
// change.
std::vector<bool> SpeakerCapture::samples(pcsim::Clocks first_tick, pcsim::Clocks period,
                                          std::size_t count) const {
    std::vector<bool> levels(count);
    bool level = false;
    std::size_t change = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const pcsim::Clocks at = first_tick + period * i;
        // A change at the very clock of a tick belongs to that tick.
        while (change < changes_.size() && changes_[change].first <= at)
            level = changes_[change++].second;
        levels[i] = level;
    }
    return levels;
}

std::vector<std::uint8_t> bytes_of(const std::vector<bool>& samples) {
    std::vector<std::uint8_t> bytes(samples.size() / 8);
    for (std::size_t i = 0; i < bytes.size() * 8; ++i) {
        // The shift binds before the OR, so sample 10 sets 0x20 in byte 1.
        if (samples[i]) bytes[i / 8] = static_cast<std::uint8_t>(bytes[i / 8] | 0x80 >> i % 8);
    }
    return bytes;
}

// Looks for 72 and then 0 written in a row to the timer's data port, the low and high bytes of the
// divisor. Writes to other ports in between don't matter.
pcsim::Clocks first_sample_tick(const pcsim::Machine& machine) {
    constexpr pcsim::Clocks sample_period = 72;
    bool low_byte_seen = false;
    for (const auto& access : machine.port_log()) {
        if (!access.write || access.port != pcsim::ports::timer0_data) continue;
        if (low_byte_seen && access.value == 0x00) return access.when + sample_period;
        // Set anew on each timer write, so a 72 followed by another value doesn't count as a
        // start.
        low_byte_seen = access.value == sample_period;
    }
    ADD_FAILURE() << "the port log shows no start of the sample clock";
    return 0;
}

// Takes every logged write to the port as a sample, so a test that sets up the port itself should
// do so before logging begins.
std::vector<bool> logged_samples(const pcsim::Machine& machine) {
    std::vector<bool> samples;
    for (const auto& access : machine.port_log()) {
        if (access.write && access.port == pcsim::ports::system_control) {
            samples.push_back((access.value & pcsim::SpeakerPort::speaker_data) != 0);
        }
    }
    return samples;
}

std::vector<std::pair<std::uint16_t, std::uint8_t>> logged_writes(const pcsim::Machine& machine) {
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    for (const auto& access : machine.port_log()) {
        if (access.write) writes.emplace_back(access.port, access.value);
    }
    return writes;
}

}  // namespace drivers_test
