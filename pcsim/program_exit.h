// Ending a program: DOS's terminate functions unwind the program to its top level, where
// run_program returns the exit status.
//
// What is thrown in the kit, and where it is caught. The programs' own logic throws and
// catches nothing: its results are values.
// - ProgramExit, on the foreground only: by DOS's terminate calls (function 4Ch, DosExit, the
//   Ctrl-Break exit, function 31h's keep resident) and by the machine when the foreground waits
//   with interrupts disabled, a fault it cannot go on from (fault_exit_status). run_program
//   catches it and returns its status.
// - A host failure that leaves the program unable to go on: memory that runs out
//   (std::bad_alloc, std::length_error), a thread or a lock that the system refuses
//   (std::system_error, from the standard library and from InterruptLock). It passes through
//   run_program, the destructors on its way putting the terminal back, to the guard at the top
//   of each program's main (host::run_guarded), which says why in one line and ends with
//   status 1; the resident player logs it on the way. One raised on the real-time clock's
//   thread reaches the foreground, which ends the same way.
// The web page's build is made without exception catching: there any throw, ProgramExit too,
// aborts the page's program where it is thrown.
#pragma once

#include <functional>

namespace pcsim {

class Machine;

struct ProgramExit {
    int status;
};

// Status of a program that DOS ended after Ctrl-Break, as shells report an interrupted program.
constexpr int break_exit_status = 130;
// Status of a program that the model stopped after a fault it cannot go on from.
constexpr int fault_exit_status = 99;

// Runs a program's main procedure on the machine; returns its exit status, whether the
// procedure returned it or ended through a DOS exit.
int run_program(Machine& machine, const std::function<int()>& main_procedure);

}  // namespace pcsim
