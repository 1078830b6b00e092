// Ending a program: DOS's terminate functions unwind the program to its top level, where
// run_program returns the exit status. Nothing else is thrown in the kit.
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
