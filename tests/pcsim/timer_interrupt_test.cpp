// The timer, the interrupt controller and the interrupt flag as the drivers observe them.
#include <gtest/gtest.h>

#include "pcsim/machine.h"

namespace {

using pcsim::Clocks;
using pcsim::FarPtr;
using pcsim::InterruptFrame;
using pcsim::Machine;

// Sets timer channel 0 to low + 256 * high. The control byte 0x34 announces a low byte followed by
// a high byte, so the order of the three writes matters. A divisor of 0 stands for 65,536, the
// standard rate.
void program_divisor(Machine& machine, std::uint8_t low, std::uint8_t high) {
    machine.out8(pcsim::ports::timer_control, 0x34);
    machine.out8(pcsim::ports::timer0_data, low);
    machine.out8(pcsim::ports::timer0_data, high);
}

TEST(Timer, RunsAtTheStandardRateUntilReprogrammed) {
    Machine machine;
    // At the standard divisor one tick takes 65,536 clocks, so this is exactly ten ticks, counted
    // both by the BIOS and by the machine.
    machine.manual_clock().advance(65'536 * 10);
    EXPECT_EQ(machine.bios().tick_count(), 10u);
    EXPECT_EQ(machine.timer_interrupts(), 10u);
}

TEST(Timer, RateFollowsTheDivisorWrittenLowByteFirst) {
    Machine machine;
    program_divisor(machine, 0x48, 0x00);
    EXPECT_EQ(machine.timer().divisor(), 72u);
    const Clocks start = machine.now();
    // Steps by ticks, not clocks: 100 ticks of 72 clocks move the time on by 7200.
    machine.manual_clock().step_ticks(100);
    EXPECT_EQ(machine.now() - start, 72u * 100);
    program_divisor(machine, 0x00, 0x00);
    EXPECT_EQ(machine.timer().divisor(), 65'536u);
}

TEST(Timer, ALowByteAloneDoesNotChangeTheRate) {
    Machine machine;
    machine.out8(pcsim::ports::timer_control, 0x34);
    machine.out8(pcsim::ports::timer0_data, 0x48);
    EXPECT_EQ(machine.timer().divisor(), 65'536u);
    machine.out8(pcsim::ports::timer_control, 0x34);  // a new control byte restarts the pair
    // Were the earlier 0x48 still waiting as a low byte, this write would complete the pair as
    // 0x1048, or 4168. The pair restarted, so the divisor becomes 0x0010, or 16.
    machine.out8(pcsim::ports::timer0_data, 0x10);
    machine.out8(pcsim::ports::timer0_data, 0x00);
    EXPECT_EQ(machine.timer().divisor(), 16u);
}

TEST(InterruptFlag, TicksWaitWhileInterruptsAreDisabled) {
    Machine machine;
    machine.cpu().cli();
    // Three ticks fall due, but a request line can only be pending or not, so they merge into one.
    // Losing the other two is not recorded as a fault.
    machine.manual_clock().advance(65'536 * 3);
    EXPECT_EQ(machine.bios().tick_count(), 0u);
    machine.cpu().sti();  // the one pending request is taken now; the others were lost
    EXPECT_EQ(machine.bios().tick_count(), 1u);
    EXPECT_TRUE(machine.faults().empty());
}

TEST(InterruptFlag, SaveAndRestoreKeepTheCallersState) {
    Machine machine;
    machine.cpu().cli();
    // The saved state is false, as interrupts are disabled here. Restoring it must undo the sti
    // that follows, so that code called inside a cli section cannot enable interrupts for its
    // caller.
    const bool saved = machine.cpu().save_flags();
    machine.cpu().sti();
    machine.cpu().restore_flags(saved);
    EXPECT_FALSE(machine.cpu().interrupts_enabled());
    machine.cpu().sti();
    EXPECT_TRUE(machine.cpu().interrupts_enabled());
}

TEST(InterruptController, AHandlerWithoutEndOfInterruptIsAFault) {
    Machine machine;
    // It neither sends an end of interrupt nor chains to a handler that does. The name given here
    // is what the fault text is searched for.
    const FarPtr silent = machine.vectors().add_native("silent handler", [](InterruptFrame&) {});
    machine.dos().set_vector(0x08, silent);
    machine.manual_clock().advance(65'536);
    // Asserted, not merely expected, because the next line indexes the list.
    ASSERT_EQ(machine.faults().size(), 1u);
    EXPECT_NE(machine.faults()[0].find("silent handler"), std::string::npos);
}

TEST(InterruptController, AnEndOfInterruptWithNothingInServiceIsAFault) {
    // A handler that ends the interrupt and then chains to the BIOS, which ends it again.
    Machine machine;
    const FarPtr bios = machine.dos().get_vector(0x08);
    const FarPtr both = machine.vectors().add_native("ends and chains", [&](InterruptFrame& frame) {
        // The first end of interrupt clears the timer from service, so the one the BIOS sends
        // after the chain finds nothing there. That gives one fault per tick, two for the two
        // ticks, while the BIOS still counts both.
        machine.out8(0x20, 0x20);
        machine.chain(bios, frame);
    });
    machine.dos().set_vector(0x08, both);
    machine.manual_clock().advance(65'536 * 2);
    EXPECT_EQ(machine.bios().tick_count(), 2u);
    ASSERT_EQ(machine.faults().size(), 2u);
    EXPECT_NE(machine.faults()[0].find("ends and chains"), std::string::npos);
    EXPECT_NE(machine.faults()[0].find("no interrupt in service"), std::string::npos);

    // The foreground has no interrupt to end either, with either form of the command.
    machine.dos().set_vector(0x08, bios);
    machine.out8(0x20, 0x20);
    machine.out8(0x20, 0x60);
    ASSERT_EQ(machine.faults().size(), 4u);
    EXPECT_NE(machine.faults()[2].find("foreground"), std::string::npos);
    // Other commands to the controller are no end of interrupt.
    machine.out8(0x20, 0x0B);
    EXPECT_EQ(machine.faults().size(), 4u);
}

TEST(InterruptLevel, AWaitInsideATimerHookIsAFaultAndIsGivenUp) {
    // Inside the timer service no further tick can come, so the time a wait asks for never
    // passes: each wait is reported once and returns, and the system tick goes on.
    Machine machine;
    // Interrupt 1Ch is the user hook that the BIOS timer service calls on each tick, so the waits
    // below run while that service is still unfinished.
    const FarPtr previous = machine.dos().get_vector(0x1C);
    int waits_given_up = 0;
    const FarPtr hook = machine.vectors().add_native("waiting hook", [&](InterruptFrame& frame) {
        // The condition never turns false, so this returns only because the machine gives the wait
        // up.
        machine.wait_while([] { return true; });
        machine.sleep_ms(50);
        ++waits_given_up;
        machine.chain(previous, frame);
    });
    machine.dos().set_vector(0x1C, hook);
    machine.manual_clock().advance(65'536 * 2);
    EXPECT_EQ(waits_given_up, 2);
    EXPECT_EQ(machine.bios().tick_count(), 2u);
    // Two ticks with two waits each, one in wait_while and one in sleep_ms, make four faults.
    ASSERT_EQ(machine.faults().size(), 4u);
    for (const std::string& fault : machine.faults())
        EXPECT_EQ(fault, "an interrupt handler waited for time to pass");
}

TEST(InterruptController, ChainingToTheBiosEndsTheInterrupt) {
    Machine machine;
    // Must be read before the hook is installed, or the hook would chain to itself.
    const FarPtr bios = machine.dos().get_vector(0x08);
    int calls = 0;
    // The hook sends no end of interrupt of its own and relies on the BIOS handler for it, so each
    // tick is ended exactly once.
    const FarPtr hook = machine.vectors().add_native("hook", [&](InterruptFrame& frame) {
        ++calls;
        machine.chain(bios, frame);
    });
    machine.dos().set_vector(0x08, hook);
    machine.manual_clock().advance(65'536 * 2);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(machine.bios().tick_count(), 2u);
    EXPECT_TRUE(machine.faults().empty());
}

TEST(InterruptController, UserTickHookRunsInsideTheTimerService) {
    Machine machine;
    int hook_calls = 0;
    const FarPtr previous = machine.dos().get_vector(0x1C);
    const FarPtr hook = machine.vectors().add_native("1Ch hook", [&](InterruptFrame& frame) {
        ++hook_calls;
        // The BIOS reaches the hook from within its own handler, so the processor still counts as
        // being in an interrupt here.
        EXPECT_TRUE(machine.cpu().in_interrupt());
        machine.chain(previous, frame);
    });
    machine.dos().set_vector(0x1C, hook);
    machine.manual_clock().advance(65'536 * 4);
    EXPECT_EQ(hook_calls, 4);
}

TEST(SpeakerPort, ReportsEachChangeOfTheDataLineWithItsTime) {
    struct Recorder : pcsim::SpeakerListener {
        std::vector<std::pair<Clocks, bool>> changes;
        void speaker_changed(Clocks when, bool high) override { changes.emplace_back(when, high); }
    } recorder;
    // Declared after the recorder, so the machine, which is handed a pointer to it, is destroyed
    // first.
    Machine machine;
    machine.speaker().connect(&recorder);
    machine.manual_clock().advance(100);
    // Bit 1 of the port is the data line and bit 0 the timer gate. 0x32 raises the line at clock
    // 100, 0x33 changes only the gate, and 0x30 drops the line at clock 150.
    machine.out8(0x61, 0x32);
    machine.out8(0x61, 0x33);  // the gate bit alone is no change of the line
    machine.manual_clock().advance(50);
    machine.out8(0x61, 0x30);
    ASSERT_EQ(recorder.changes.size(), 2u);
    EXPECT_EQ(recorder.changes[0], std::make_pair(Clocks{100}, true));
    EXPECT_EQ(recorder.changes[1], std::make_pair(Clocks{150}, false));
    EXPECT_EQ(machine.in8(0x61), 0x30);
}

TEST(SerialPorts, ModemStatusCarriesCtsOfTheConnectedSource) {
    struct High : pcsim::CtsSource {
        bool cts_at(Clocks) override { return true; }
    } high;
    Machine machine;
    // Ports are numbered from zero, so 2 is the third one, whose modem status register is at
    // 0x3EE. CTS is bit 4, hence 0x10; the two ports with no source read as zero.
    machine.serial_ports().connect(2, &high);
    EXPECT_EQ(machine.in8(0x3EE), 0x10);
    EXPECT_EQ(machine.in8(0x3FE), 0x00);
    EXPECT_EQ(machine.in8(0x2FE), 0x00);
}

// A 286 pushes the stack pointer as it was before the push, while an 8086 pushes the value already
// lowered. Programs compare the two to tell the processors apart.
TEST(Cpu, PushSpRevealsTheProcessorClass) {
    Machine at({pcsim::ProcessorClass::i80286, 600});
    Machine xt({pcsim::ProcessorClass::i8086, 600});
    EXPECT_EQ(at.cpu().push_sp(), at.cpu().stack_pointer());
    EXPECT_NE(xt.cpu().push_sp(), xt.cpu().stack_pointer());
}

}  // namespace
