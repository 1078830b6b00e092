// KbdCharIn in both modes, DosSleep on the machine's clock and DosExit.
#include <gtest/gtest.h>

#include "pcsim/machine.h"
#include "pcsim/program_exit.h"
#include "pcsim/vio.h"
#include "tests/support/scripted_console.h"

namespace {

using pcsim::KBDKEYINFO;
using pcsim::KbdWait;
namespace keys = testsupport::keys;

// Each test gets a new machine with no console. A test that needs typing attaches a local one by
// pointer, which has to live as long as the machine reads from it. The machine is declared before
// the api because the api is built on it.
class VioKeyboard : public ::testing::Test {
  protected:
    pcsim::Machine machine;
    pcsim::OsApi api{machine};
};

TEST_F(VioKeyboard, WaitingReadTakesTheNextKey) {
    machine.keyboard().push_key(keys::pad_left);
    machine.keyboard().set_shift_state(static_cast<std::uint8_t>(pcsim::ShiftBit::ctrl));
    KBDKEYINFO key;
    EXPECT_EQ(api.KbdCharIn(key, KbdWait::wait, 0), 0);
    EXPECT_EQ(key.chChar, 0xE0);
    EXPECT_EQ(key.chScan, 0x4B);
    EXPECT_EQ(key.fbStatus, pcsim::kbd_final_char_in);
    // The Ctrl bit set above, copied from the keyboard's shift state.
    EXPECT_EQ(key.fsState, 0x04);
    // The read takes the key out of the queue.
    EXPECT_EQ(machine.keyboard().pending(), 0);
}

TEST_F(VioKeyboard, WaitingReadWaitsUntilTheUserTypes) {
    testsupport::ScriptedConsole console;
    // The key comes only after this pause, so the read has to let machine time pass to reach it.
    console.pause_ms(250);
    console.type(keys::enter);
    machine.set_console(&console);
    const pcsim::Clocks start = machine.now();
    KBDKEYINFO key;
    api.KbdCharIn(key, KbdWait::wait, 0);
    EXPECT_EQ(key.chScan, 0x1C);
    EXPECT_EQ(key.chChar, 0x0D);
    EXPECT_GE(machine.now() - start, pcsim::clocks_from_ms(250));
    // The stamp is the machine's clock in whole milliseconds, taken when the key is handed over.
    EXPECT_EQ(key.time, machine.now() * 1000 / pcsim::timer_input_hz);
}

TEST_F(VioKeyboard, NoWaitReadReportsNoKeyAfterAMomentsRest) {
    KBDKEYINFO key;
    // A leftover value that a read without a key must overwrite, so callers cannot take it for a
    // new key.
    key.chChar = 'q';
    const pcsim::Clocks start = machine.now();
    api.KbdCharIn(key, KbdWait::no_wait, 0);
    EXPECT_EQ(key.fbStatus, 0);
    EXPECT_EQ(key.chChar, 0);
    const pcsim::Clocks rested = machine.now() - start;
    // The short rest keeps a program that polls in a loop from standing still in machine time.
    EXPECT_GT(rested, 0u);
    EXPECT_LE(rested, pcsim::clocks_from_ms(1));

    machine.keyboard().push_key(keys::esc);
    api.KbdCharIn(key, KbdWait::no_wait, 0);
    EXPECT_EQ(key.fbStatus, pcsim::kbd_final_char_in);
    EXPECT_EQ(key.chScan, 0x01);
    EXPECT_EQ(key.chChar, 0x1B);
}

TEST_F(VioKeyboard, NoWaitReadTakesWhatTheConsoleHasTyped) {
    testsupport::ScriptedConsole console({keys::tab});
    machine.set_console(&console);
    KBDKEYINFO key;
    // The keyboard's queue is empty here, yet the key is found: the read also collects what the
    // console has ready.
    api.KbdCharIn(key, KbdWait::no_wait, 0);
    EXPECT_EQ(key.fbStatus, pcsim::kbd_final_char_in);
    EXPECT_EQ(key.chScan, 0x0F);
}

TEST_F(VioKeyboard, OnlyHandleZeroIsAKeyboard) {
    machine.keyboard().push_key(keys::esc);
    KBDKEYINFO key;
    // A bad handle gives an error before the queue is touched, so the key is still pending.
    EXPECT_NE(api.KbdCharIn(key, KbdWait::no_wait, 1), 0);
    EXPECT_EQ(machine.keyboard().pending(), 1);
}

TEST_F(VioKeyboard, SleepPassesMachineTimeAndLeavesKeysQueued) {
    testsupport::ScriptedConsole console({keys::enter, keys::esc});
    machine.set_console(&console);
    machine.keyboard().push_key(keys::space);
    const pcsim::Clocks start = machine.now();
    api.DosSleep(1000);
    EXPECT_GE(machine.now() - start, pcsim::clocks_from_ms(1000));
    EXPECT_LT(machine.now() - start, pcsim::clocks_from_ms(1010));
    // The key queued before the sleep must still come first, ahead of anything the console typed
    // meanwhile.
    EXPECT_EQ(machine.keyboard().pop(), keys::space);
}

TEST_F(VioKeyboard, DosExitEndsTheProgramWithItsCode) {
    const int status = pcsim::run_program(machine, [&] {
        // Does not return: the status is 3, not the 0 of the next line.
        api.DosExit(pcsim::exit_process, 3);
        return 0;
    });
    EXPECT_EQ(status, 3);
}

TEST_F(VioKeyboard, ScriptedConsoleEndsAProgramThatWaitsPastItsScript) {
    testsupport::ScriptedConsole console({keys::for_char('a').value()});
    machine.set_console(&console);
    // Declared outside the program so that it can be checked after the second read has ended the
    // program.
    KBDKEYINFO first;
    const int status = pcsim::run_program(machine, [&] {
        api.KbdCharIn(first, KbdWait::wait, 0);
        KBDKEYINFO second;
        api.KbdCharIn(second, KbdWait::wait, 0);
        return 0;
    });
    EXPECT_EQ(first.chChar, 'a');
    EXPECT_EQ(first.chScan, 0x1E);
    EXPECT_EQ(status, testsupport::script_exhausted_status);
}

}  // namespace
