// Helpers for the voice driver tests: files in a temporary folder, regions of model memory at
// chosen far addresses, a CTS source that plays a byte pattern, and the speaker line read back
// as the samples the ticks wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "pcsim/host_links.h"
#include "pcsim/machine.h"
#include "tests/support/temp_dir.h"

namespace drivers_test {

// A folder that lives as long as the test.
using TempDir = testsupport::TempDir;

std::vector<std::uint8_t> read_file(const std::string& path);

// Bytes that differ from their neighbours and do not repeat within 64 KB blocks of a file.
std::vector<std::uint8_t> pattern_bytes(std::size_t count, std::uint32_t seed = 1);

// A region of `size` bytes whose far address has the given offset (memory from DOS).
pcsim::FarPtr allocate_region(pcsim::Machine& machine, std::uint32_t size,
                              std::uint16_t offset = 0);
void write_region(pcsim::Machine& machine, pcsim::FarPtr base,
                  const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_region(pcsim::Machine& machine, pcsim::FarPtr base,
                                      std::uint32_t position, std::uint32_t count);

// The samples of `bytes`, first sample of each byte first.
std::vector<bool> samples_of(const std::vector<std::uint8_t>& bytes);

// CTS follows a byte pattern, one sample per read of the modem status register, bit 7 of each
// byte first; after the pattern, `after` is given forever.
class PatternCts final : public pcsim::CtsSource {
  public:
    explicit PatternCts(std::vector<std::uint8_t> bytes, bool after = false)
        : bytes_(std::move(bytes)), after_(after) {}
    bool cts_at(pcsim::Clocks) override;
    std::size_t reads() const { return reads_; }

  private:
    std::vector<std::uint8_t> bytes_;
    bool after_;
    std::size_t reads_ = 0;
};

// Collects the changes of the speaker line to give back the level after each sample tick.
class SpeakerCapture final : public pcsim::SpeakerListener {
  public:
    void speaker_changed(pcsim::Clocks when, bool high) override {
        changes_.emplace_back(when, high);
    }
    // The level after each of `count` ticks `period` clocks apart, the first at `first_tick`.
    std::vector<bool> samples(pcsim::Clocks first_tick, pcsim::Clocks period,
                              std::size_t count) const;

  private:
    std::vector<std::pair<pcsim::Clocks, bool>> changes_;
};

// Samples packed back into bytes, the first of each eight in bit 7; a partial byte is left out.
std::vector<std::uint8_t> bytes_of(const std::vector<bool>& samples);
// The model time of the first sample tick after the first clock start in the port log: one
// sample period after the divisor's high byte was written.
pcsim::Clocks first_sample_tick(const pcsim::Machine& machine);

// The speaker samples that the port log shows: bit 1 of every write to port 61h.
std::vector<bool> logged_samples(const pcsim::Machine& machine);
// The port writes of the log, as (port, value) pairs.
std::vector<std::pair<std::uint16_t, std::uint8_t>> logged_writes(const pcsim::Machine& machine);

}  // namespace drivers_test
