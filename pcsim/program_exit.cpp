// Running a program to its exit status.
#include "pcsim/program_exit.h"

#include "pcsim/machine.h"

namespace pcsim {

int run_program(Machine& machine, const std::function<int()>& main_procedure) {
    const FarPtr inherited_break = machine.vectors().get(Dos::break_vector);
    int status = 0;
    try {
        status = main_procedure();
    } catch (const ProgramExit& exit) {
        status = exit.status;
    }
    machine.cpu().reset_foreground();
    // DOS puts back the Ctrl-Break vector that the program inherited.
    machine.dos().set_vector(Dos::break_vector, inherited_break);
    return status;
}

}  // namespace pcsim
