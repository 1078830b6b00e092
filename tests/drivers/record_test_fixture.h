// A machine with the record driver installed and a digitizer on COM1, and the readings the
// record tests take.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "drivers/record_driver.h"
#include "tests/drivers/driver_test_support.h"

namespace drivers_test {

// Gives each record test an installed driver on a fresh machine, with helpers to feed it samples
// and move time. A test normally sets the source, starts the driver, steps the clock and compares
// a whole status at once; the equality and the printer here make such a comparison readable when
// it fails. Teardown fails a test whose machine noted a fault.
struct RecStatus {
    std::uint16_t result = 0;
    std::uint32_t bytes_recorded = 0;
    std::uint32_t position = 0;
    friend bool operator==(const RecStatus&, const RecStatus&) = default;
};

inline void PrintTo(const RecStatus& status, std::ostream* out) {
    *out << "{result " << status.result << ", bytes_recorded " << status.bytes_recorded
         << ", position " << status.position << "}";
}

class RecordTest : public ::testing::Test {
  public:
    void SetUp() override { ASSERT_EQ(driver.rec_install(), 0); }
    void TearDown() override { EXPECT_TRUE(machine.faults().empty()) << machine.faults().front(); }

    // The digitizer on COM1 plays `bytes`, then gives `after`.
    void digitize(std::vector<std::uint8_t> bytes, bool after = false) {
        source = std::make_unique<PatternCts>(std::move(bytes), after);
        machine.serial_ports().connect(0, source.get());
    }
    RecStatus status() {
        RecStatus status;
        status.result = driver.rec_status(status.bytes_recorded, status.position);
        return status;
    }
    void step(std::uint64_t ticks) { machine.manual_clock().step_ticks(ticks); }
    void record_bytes(std::uint64_t bytes) { step(bytes * 8); }
    std::uint16_t create_file(const char* name = "take") {
        const auto created = machine.dos().create(files.path(name));
        // An expectation rather than an assertion, because gtest's ASSERT macros cannot be used in
        // a function that returns a value.
        EXPECT_TRUE(created.ok());
        return created.value;
    }

    // Declared before the driver, which takes it in its constructor and is destroyed first.
    pcsim::Machine machine;
    drivers::RecordDriver driver{machine};
    std::unique_ptr<PatternCts> source;
    TempDir files;
};

}  // namespace drivers_test
