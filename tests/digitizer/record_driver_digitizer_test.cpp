// A sine recorded from an audio file digitizer on a COM port through the record driver, on the
// manual clock: the bits in the recorded bytes follow the sine.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "drivers/record_driver.h"
#include "host/digitizer/cts_sources.h"
#include "pcsim/machine.h"
#include "tests/digitizer/test_sound_files.h"
#include "tests/sound/opened_or_null.h"

namespace {

namespace fs = std::filesystem;

TEST(RecordDriverWithWavDigitizer, RecordedBitsHaveTheSinesFrequency) {
    const fs::path wav =
        fs::temp_directory_path() / ("rec_digitizer_" + std::to_string(::getpid()) + ".wav");
    const double sine_hz = 700.0;
    const double seconds = 1.0;
    digitizer_test::write_sound_file(wav.string(), 22'050, seconds + 0.1,
                                     {digitizer_test::sine(sine_hz, 0.4, 0.2)});
    std::string error;
    auto digitizer =
        testsupport::opened_or_null(host::open_cts_source("wav:" + wav.string()), error);
    ASSERT_NE(digitizer, nullptr) << error;

    pcsim::Machine machine;
    machine.serial_ports().connect(2, digitizer.get());  // COM3
    drivers::RecordDriver driver(machine);
    const std::uint32_t size = 4096;
    const auto segment = machine.dos().allocate(size / 16);
    ASSERT_TRUE(segment);
    const pcsim::FarPtr region{*segment, 0};
    driver.rec_install();
    ASSERT_EQ(driver.rec_start(region, size, 0, 0, 3, 0), 0);
    const auto bytes_wanted = static_cast<std::uint32_t>(seconds * 16'571.97 / 8);
    machine.manual_clock().step_ticks(bytes_wanted * 8);
    driver.rec_stop();
    driver.rec_remove();

    std::vector<bool> bits;
    for (std::uint32_t i = 0; i < bytes_wanted; ++i) {
        const std::uint8_t byte = machine.memory().read8(region.linear() + i);
        for (int bit = 7; bit >= 0; --bit) bits.push_back(((byte >> bit) & 1) != 0);
    }
    int rising = 0;
    for (std::size_t k = 1; k < bits.size(); ++k) rising += bits[k] && !bits[k - 1];
    // One rising edge per cycle of the sine; the DC offset in the file does not matter.
    EXPECT_NEAR(rising, sine_hz * seconds, 3);
    EXPECT_TRUE(machine.faults().empty());
    fs::remove(wav);
}

}  // namespace
