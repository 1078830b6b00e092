// The sample clock and interrupt hookup, the same for both drivers: install and remove with
// their vectors, the processor test, the 910-tick chaining, the timer port writes and the
// Ctrl-Break exit.
#include <gtest/gtest.h>

#include "drivers/playback_driver.h"
#include "drivers/record_driver.h"
#include "pcsim/program_exit.h"
#include "tests/drivers/driver_test_support.h"

namespace {

using pcsim::FarPtr;
using pcsim::Machine;

// Checks the timer and vector handling of the playback and record drivers with one set of typed
// tests. Two small adapter types give both drivers the same install, remove, start and stop calls,
// and the fixture holds a machine with one driver on it. The tests step simulated time and then
// read the vectors, the timer divisor, the BIOS tick count and the logged port writes. Nothing is
// installed by the fixture, so each test chooses its own order of install, start and stop. A last
// test stacks both drivers on one machine.
constexpr std::uint32_t run_region_size = 4096;  // 32,768 ticks of playback or recording

struct PlaybackSide {
    using Driver = drivers::PlaybackDriver;
    static std::uint16_t install(Driver& driver) { return driver.play_install(); }
    static std::uint16_t remove(Driver& driver) { return driver.play_remove(); }
    // Covers the whole region, 4096 bytes of eight ticks each. The longest run in these tests is
    // 10,009 ticks, so the data does not run out in the middle of one.
    static std::uint16_t start(Driver& driver, FarPtr region) {
        return driver.play_start(region, run_region_size, 0, 0, run_region_size, 0);
    }
    static std::uint16_t stop(Driver& driver) { return driver.play_stop(); }
};

struct RecordSide {
    using Driver = drivers::RecordDriver;
    static std::uint16_t install(Driver& driver) { return driver.rec_install(); }
    static std::uint16_t remove(Driver& driver) { return driver.rec_remove(); }
    // Third argument and handle are both 0, unlike in the streaming tests, so no file has to be
    // created for the clock tests.
    static std::uint16_t start(Driver& driver, FarPtr region) {
        return driver.rec_start(region, run_region_size, 0, 0, 1, 0);
    }
    static std::uint16_t stop(Driver& driver) { return driver.rec_stop(); }
};

// Written as a template over the adapter, which makes the base class dependent: the tests must
// reach members through `this->` and name the driver type with `typename`.
template <typename Side>
class SampleClockTest : public ::testing::Test {
  protected:
    using Driver = typename Side::Driver;

    void TearDown() override { EXPECT_TRUE(machine.faults().empty()) << machine.faults().front(); }

    // Allocates a new region on each call. A failed assertion leaves only this helper, not the
    // test that called it.
    void start() {
        region = drivers_test::allocate_region(machine, run_region_size);
        ASSERT_EQ(Side::start(driver, region), 0);
    }
    FarPtr vector(std::uint8_t number) { return machine.dos().get_vector(number); }
    std::uint32_t bios_ticks() { return machine.bios().tick_count(); }
    void step(std::uint64_t ticks) { machine.manual_clock().step_ticks(ticks); }

    Machine machine;
    Driver driver{machine};
    FarPtr region;
};

using BothDrivers = ::testing::Types<PlaybackSide, RecordSide>;
class DriverNames {
  public:
    template <typename T>
    static std::string GetName(int) {
        // Two types need just this one comparison. A third one added to the list would also be
        // reported as Record until it gets a case here.
        return std::is_same_v<T, PlaybackSide> ? "Playback" : "Record";
    }
};
// The third argument makes gtest use the names above in place of the type's index in test names.
TYPED_TEST_SUITE(SampleClockTest, BothDrivers, DriverNames);

TYPED_TEST(SampleClockTest, InstallHooksTheTimerAndBreakVectorsWithoutStartingTheClock) {
    const FarPtr bios_timer = this->vector(0x08);
    // Turned on before the install, so that a port write made by it would be in the log checked
    // below.
    this->machine.set_port_log(true);
    EXPECT_EQ(TypeParam::install(this->driver), 0);
    EXPECT_TRUE(this->driver.installed());
    EXPECT_FALSE(this->driver.active());
    EXPECT_EQ(this->vector(0x08), this->driver.tick_handler());
    EXPECT_EQ(this->vector(0x23), this->driver.break_handler());
    EXPECT_EQ(this->driver.previous_tick_vector(), bios_timer);
    EXPECT_TRUE(this->machine.port_log().empty());
    // The BIOS rate. The clock must stay at it until a start, since other programs' timing depends
    // on it.
    EXPECT_EQ(this->machine.timer().divisor(), 65'536u);
}

TYPED_TEST(SampleClockTest, SecondInstallReturnsOneAndLeavesTheVectorsAlone) {
    ASSERT_EQ(TypeParam::install(this->driver), 0);
    // Someone else hooks both vectors after us; a second install must not take them back.
    const FarPtr other =
        this->machine.vectors().add_native("later hook", [this](pcsim::InterruptFrame& frame) {
            this->machine.chain(this->driver.tick_handler(), frame);
        });
    this->machine.dos().set_vector(0x08, other);
    this->machine.dos().set_vector(0x23, other);
    EXPECT_EQ(TypeParam::install(this->driver), 1);
    EXPECT_EQ(this->vector(0x08), other);
    EXPECT_EQ(this->vector(0x23), other);
    // Were the saved vector replaced by the current one, it would lead to the later hook, which
    // chains back to this driver, and a tick passed on would go round for ever.
    EXPECT_EQ(this->driver.previous_tick_vector(), this->machine.bios().timer_handler());
}

TYPED_TEST(SampleClockTest, RemoveWithoutInstallReturnsOneAndTouchesNothing) {
    const FarPtr timer = this->vector(0x08);
    const FarPtr ctrl_break = this->vector(0x23);
    this->machine.set_port_log(true);
    EXPECT_EQ(TypeParam::remove(this->driver), 1);
    EXPECT_TRUE(this->machine.port_log().empty());
    EXPECT_EQ(this->vector(0x08), timer);
    EXPECT_EQ(this->vector(0x23), ctrl_break);
}

TYPED_TEST(SampleClockTest, RemoveWhileRunningStopsTheClockAndPutsTheTimerVectorBack) {
    const FarPtr bios_timer = this->vector(0x08);
    ASSERT_EQ(TypeParam::install(this->driver), 0);
    this->start();
    this->step(100);
    // One sample per timer interrupt: the timer's input of about 1.193 MHz divided by 72 gives
    // roughly 16,572 a second.
    EXPECT_EQ(this->machine.timer().divisor(), 72u);
    // No stop call comes before this, so the remove has to restore the clock rate as well as the
    // vector.
    EXPECT_EQ(TypeParam::remove(this->driver), 0);
    EXPECT_FALSE(this->driver.installed());
    EXPECT_FALSE(this->driver.active());
    EXPECT_EQ(this->machine.timer().divisor(), 65'536u);
    EXPECT_EQ(this->vector(0x08), bios_timer);
    // INT 23h stays with the driver; DOS puts the inherited one back when the program ends.
    EXPECT_EQ(this->vector(0x23), this->driver.break_handler());
    EXPECT_EQ(TypeParam::remove(this->driver), 1);
    // A new install after a remove works as the first one did.
    EXPECT_EQ(TypeParam::install(this->driver), 0);
    EXPECT_EQ(this->vector(0x08), this->driver.tick_handler());
}

TYPED_TEST(SampleClockTest, InstallRefusesOnAnOlderProcessorAndChangesNothing) {
    // A separate machine, because the fixture's one is built with the default processor. Its
    // faults are checked at the end of the test for the same reason.
    Machine xt({pcsim::ProcessorClass::i8086, 600});
    typename TypeParam::Driver old_driver(xt);
    const FarPtr timer = xt.dos().get_vector(0x08);
    const FarPtr ctrl_break = xt.dos().get_vector(0x23);
    xt.set_port_log(true);
    // The processor test comes before the installed test, so the answer is 2 every time.
    EXPECT_EQ(TypeParam::install(old_driver), 2);
    EXPECT_EQ(TypeParam::install(old_driver), 2);
    EXPECT_FALSE(old_driver.installed());
    EXPECT_EQ(xt.dos().get_vector(0x08), timer);
    EXPECT_EQ(xt.dos().get_vector(0x23), ctrl_break);
    // A refused install must not count as one, so there is nothing to remove.
    EXPECT_EQ(TypeParam::remove(old_driver), 1);
    EXPECT_TRUE(xt.port_log().empty());
    EXPECT_TRUE(xt.faults().empty());
}

TYPED_TEST(SampleClockTest, WhileIdleEveryTickReachesThePreviousHandlerAtTheRateItHad) {
    // Some other program left the timer at divisor 1000.
    this->machine.out8(pcsim::ports::timer_control, 0x34);
    // Low byte first, then high: 03E8h is 1000. The control byte before it selects counter 0 with
    // both bytes to follow.
    this->machine.out8(pcsim::ports::timer0_data, 0xE8);
    this->machine.out8(pcsim::ports::timer0_data, 0x03);
    ASSERT_EQ(TypeParam::install(this->driver), 0);
    const pcsim::Clocks before = this->machine.now();
    this->step(25);
    EXPECT_EQ(this->bios_ticks(), 25u);
    // 25 ticks of 1000 clocks each; an install that changed the rate would show here even if the
    // ticks were still passed on.
    EXPECT_EQ(this->machine.now() - before, 25'000u);
    EXPECT_EQ(this->machine.timer().divisor(), 1000u);
}

// 910 ticks of 72 clocks are 65,520, close to the 65,536 of a normal BIOS tick, so the time of day
// keeps nearly its usual pace while the fast clock runs.
TYPED_TEST(SampleClockTest, EveryNineHundredAndTenthSampleTickGoesToThePreviousHandler) {
    ASSERT_EQ(TypeParam::install(this->driver), 0);
    this->start();
    this->step(909);
    EXPECT_EQ(this->bios_ticks(), 0u);
    this->step(1);
    EXPECT_EQ(this->bios_ticks(), 1u);
    // Brings the total to 9100, which is ten full counts.
    this->step(9100 - 910);
    EXPECT_EQ(this->bios_ticks(), 10u);
    // Leaves the count one short of its eleventh turn, so that the restart below has something to
    // clear.
    this->step(909);
    EXPECT_EQ(this->bios_ticks(), 10u);
    // A new start begins a fresh count of 910.
    ASSERT_EQ(TypeParam::stop(this->driver), 0);
    this->start();
    // With the old count kept, the first of these ticks would already have reached the BIOS.
    this->step(909);
    EXPECT_EQ(this->bios_ticks(), 10u);
    this->step(1);
    EXPECT_EQ(this->bios_ticks(), 11u);
}

TYPED_TEST(SampleClockTest, ProgramsTheTimerAndEndsEachOwnTickAtTheController) {
    using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;
    ASSERT_EQ(TypeParam::install(this->driver), 0);
    this->machine.set_port_log(true);
    this->start();
    // The control byte, then 0048h as low and high byte, which is 72. The order matters: the timer
    // takes the first data byte as the low half.
    EXPECT_EQ(drivers_test::logged_writes(this->machine),
              (Writes{{0x43, 0x34}, {0x40, 0x48}, {0x40, 0x00}}));
    EXPECT_EQ(this->machine.timer().divisor(), 72u);

    this->machine.clear_port_log();
    // One short of 910, so none of these ticks is passed on and the driver itself has to end each
    // of them.
    this->step(909);
    std::size_t end_of_interrupts = 0;
    for (const auto& [port, value] : drivers_test::logged_writes(this->machine)) {
        // Only the interrupt controller's command port is counted, as a tick may write to other
        // ports too. The value 20h is its end-of-interrupt command; without it no further timer
        // interrupt would be delivered.
        if (port == 0x20) {
            EXPECT_EQ(value, 0x20);
            ++end_of_interrupts;
        }
    }
    EXPECT_EQ(end_of_interrupts, 909u);
    EXPECT_EQ(this->bios_ticks(), 0u);

    this->machine.clear_port_log();
    ASSERT_EQ(TypeParam::stop(this->driver), 0);
    // A count of 0 means 65,536 to the timer, which is how the BIOS rate is written in two bytes.
    EXPECT_EQ(drivers_test::logged_writes(this->machine),
              (Writes{{0x43, 0x34}, {0x40, 0x00}, {0x40, 0x00}}));
    EXPECT_FALSE(this->driver.active());
    EXPECT_EQ(this->machine.timer().divisor(), 65'536u);
    // Installed and idle again: every tick goes on to the BIOS.
    this->step(3);
    EXPECT_EQ(this->bios_ticks(), 3u);
}

// When Ctrl-Break arrives in relation to the driver's life. The trace prints the number, so
// running shows as 0 and never_installed as 3.
enum class BreakMoment { running, idle, after_remove, never_installed };

TYPED_TEST(SampleClockTest, CtrlBreakEndsTheProgramAndLeavesTheMachineAsItWas) {
    for (const BreakMoment moment : {BreakMoment::running, BreakMoment::idle,
                                     BreakMoment::after_remove, BreakMoment::never_installed}) {
        SCOPED_TRACE(static_cast<int>(moment));
        // A new machine for each moment, since the program run on it ends and the checks below
        // compare with its initial state.
        Machine pc;
        typename TypeParam::Driver pc_driver(pc);
        const FarPtr bios_timer = pc.dos().get_vector(0x08);
        const FarPtr pc_region = drivers_test::allocate_region(pc, run_region_size);
        // Stays false if the break ends the program inside check_break, because the line that sets
        // it comes after that call.
        bool returned = false;
        const int status = pcsim::run_program(pc, [&] {
            if (moment != BreakMoment::never_installed) {
                EXPECT_EQ(TypeParam::install(pc_driver), 0);
                // Without a hook of its own the program's Ctrl-Break goes to the driver.
                if (moment == BreakMoment::running) {
                    EXPECT_EQ(TypeParam::start(pc_driver, pc_region), 0);
                }
                pc.manual_clock().step_ticks(50);
                if (moment == BreakMoment::after_remove) {
                    EXPECT_EQ(TypeParam::remove(pc_driver), 0);
                }
            }
            pc.raise_break();
            pc.check_break();
            returned = true;
            return 0;
        });
        if (moment == BreakMoment::never_installed) {
            // DOS's own handler ends the program too.
            EXPECT_EQ(status, pcsim::break_exit_status);
            continue;
        }
        EXPECT_FALSE(returned);
        EXPECT_EQ(status, pcsim::break_exit_status);
        EXPECT_FALSE(pc_driver.installed());
        EXPECT_FALSE(pc_driver.active());
        EXPECT_EQ(pc.dos().get_vector(0x08), bios_timer);
        EXPECT_EQ(pc.timer().divisor(), 65'536u);
        // The break exit has already removed the driver, so another remove finds nothing
        // installed. After after_remove the answer is the same.
        EXPECT_EQ(TypeParam::remove(pc_driver), 1);
        EXPECT_TRUE(pc.faults().empty());
    }
}

// Remove leaves INT 23h pointing to the driver, so its break handler must work with the driver no
// longer installed.
TYPED_TEST(SampleClockTest, TheBreakHandlerCalledAfterRemoveStillAsksDosToEndTheProgram) {
    ASSERT_EQ(TypeParam::install(this->driver), 0);
    ASSERT_EQ(TypeParam::remove(this->driver), 0);
    const FarPtr timer = this->vector(0x08);
    this->machine.set_port_log(true);
    pcsim::InterruptFrame frame;
    ASSERT_TRUE(this->machine.vectors().interrupt(0x23, frame));
    // Carry set on return from INT 23h is the DOS convention for ending the program.
    EXPECT_TRUE(frame.carry);
    EXPECT_EQ(this->vector(0x08), timer);
    EXPECT_FALSE(this->driver.installed());
    // Its own clock_stop still ran; the remove inside it did nothing.
    using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;
    // The rate is written again although no clock was running, so the handler does not depend on
    // the driver's active state.
    EXPECT_EQ(drivers_test::logged_writes(this->machine),
              (Writes{{0x43, 0x34}, {0x40, 0x00}, {0x40, 0x00}}));
}

TYPED_TEST(SampleClockTest, TheBreakHandlerStopsAClockStartedWithoutInstall) {
    // A program that never installed the driver still gets its timer back from Ctrl-Break.
    this->start();
    EXPECT_EQ(this->machine.timer().divisor(), 72u);
    this->machine.set_port_log(true);
    pcsim::InterruptFrame frame;
    // Called by its address, not through INT 23h: without an install that vector does not lead to
    // the driver.
    ASSERT_TRUE(this->machine.vectors().call(this->driver.break_handler(), frame));
    EXPECT_TRUE(frame.carry);
    EXPECT_FALSE(this->driver.active());
    EXPECT_EQ(this->machine.timer().divisor(), 65'536u);
    using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;
    EXPECT_EQ(drivers_test::logged_writes(this->machine),
              (Writes{{0x43, 0x34}, {0x40, 0x00}, {0x40, 0x00}}));
}

// Destroying a driver goes further than remove: the Ctrl-Break vector is put back too, since a
// handler in a dead object must not be reachable.
TYPED_TEST(SampleClockTest, ADriverThatGoesAwayLeavesNoVectorLeadingToIt) {
    const FarPtr bios_timer = this->vector(0x08);
    const FarPtr dos_break = this->vector(0x23);
    {
        typename TypeParam::Driver short_lived(this->machine);
        ASSERT_EQ(TypeParam::install(short_lived), 0);
        const FarPtr its_region = drivers_test::allocate_region(this->machine, run_region_size);
        ASSERT_EQ(TypeParam::start(short_lived, its_region), 0);
        this->step(100);
    }
    EXPECT_EQ(this->vector(0x08), bios_timer);
    EXPECT_EQ(this->vector(0x23), dos_break);
    EXPECT_EQ(this->machine.timer().divisor(), 65'536u);
    // Compared by difference, so the check does not depend on how many of the earlier ticks were
    // passed on.
    const std::uint32_t before = this->bios_ticks();
    this->step(3);
    EXPECT_EQ(this->bios_ticks(), before + 3);
}

TEST(TwoDrivers, EachPutsBackTheVectorItFoundWhenRemovedInReverseOrder) {
    Machine machine;
    drivers::PlaybackDriver playback(machine);
    drivers::RecordDriver record(machine);
    const FarPtr bios_timer = machine.dos().get_vector(0x08);
    ASSERT_EQ(playback.play_install(), 0);
    ASSERT_EQ(record.rec_install(), 0);
    EXPECT_EQ(record.previous_tick_vector(), playback.tick_handler());
    // INT 23h belongs to whichever driver was installed last.
    EXPECT_EQ(machine.dos().get_vector(0x23), record.break_handler());

    // Both idle: each tick runs through record, then playback, to the BIOS.
    machine.manual_clock().step_ticks(4);
    EXPECT_EQ(machine.bios().tick_count(), 4u);

    // The record clock runs; its 910th ticks pass through the idle playback driver.
    const FarPtr region = drivers_test::allocate_region(machine, run_region_size);
    ASSERT_EQ(record.rec_start(region, run_region_size, 0, 0, 1, 0), 0);
    machine.manual_clock().step_ticks(9100);
    // 9100 / 910 = 10 ticks on top of the first 4. The idle playback driver passes each one on and
    // does not count to 910 itself.
    EXPECT_EQ(machine.bios().tick_count(), 14u);

    // Record goes first because the vector it found is playback's handler. Each driver knows only
    // its own predecessor, so the chain is taken apart from the newest end.
    EXPECT_EQ(record.rec_remove(), 0);
    EXPECT_EQ(machine.dos().get_vector(0x08), playback.tick_handler());
    EXPECT_EQ(playback.play_remove(), 0);
    EXPECT_EQ(machine.dos().get_vector(0x08), bios_timer);
    machine.manual_clock().step_ticks(2);
    // 14 + 2: with both gone, each tick reaches the BIOS exactly once.
    EXPECT_EQ(machine.bios().tick_count(), 16u);
    EXPECT_TRUE(machine.faults().empty());
}

}  // namespace
