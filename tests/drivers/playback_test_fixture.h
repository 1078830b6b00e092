// A machine with the playback driver installed, and the readings the playback tests take.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "drivers/playback_driver.h"
#include "tests/drivers/driver_test_support.h"

namespace drivers_test {

struct PlayStatus {
    std::uint16_t result = 0;
    std::uint32_t bytes_played = 0;
    std::uint32_t position = 0;
    friend bool operator==(const PlayStatus&, const PlayStatus&) = default;
};

inline void PrintTo(const PlayStatus& status, std::ostream* out) {
    *out << "{result " << status.result << ", bytes_played " << status.bytes_played << ", position "
         << status.position << "}";
}

// Members are public so that table rows (functions of the fixture) can drive it.
class PlaybackTest : public ::testing::Test {
  public:
    void SetUp() override { ASSERT_EQ(driver.play_install(), 0); }
    void TearDown() override { EXPECT_TRUE(machine.faults().empty()) << machine.faults().front(); }

    PlayStatus status() {
        PlayStatus status;
        status.result = driver.play_status(status.bytes_played, status.position);
        return status;
    }
    void step(std::uint64_t ticks) { machine.manual_clock().step_ticks(ticks); }
    void play_bytes(std::uint64_t bytes) { step(bytes * 8); }
    // A file of the temporary folder, opened for reading.
    std::uint16_t open_file(const std::vector<std::uint8_t>& bytes, const char* name = "voice") {
        const auto opened =
            machine.dos().open(files.write_file(name, bytes), pcsim::OpenAccess::read);
        EXPECT_TRUE(opened.ok());
        return opened.value;
    }

    pcsim::Machine machine;
    drivers::PlaybackDriver driver{machine};
    TempDir files;
};

}  // namespace drivers_test
