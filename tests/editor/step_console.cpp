// The stepping console of the editor tests.
#include "tests/editor/step_console.h"

namespace editor_test {

StepConsole& StepConsole::key(pcsim::KeyWord key) {
    steps_.push_back({key, 0, {}});
    return *this;
}

StepConsole& StepConsole::keys(const std::vector<pcsim::KeyWord>& keys) {
    for (pcsim::KeyWord k : keys) key(k);
    return *this;
}

StepConsole& StepConsole::pause_ms(std::uint32_t ms) {
    steps_.push_back({std::nullopt, ms, {}});
    return *this;
}

StepConsole& StepConsole::then(Action action) {
    steps_.push_back({std::nullopt, 0, std::move(action)});
    return *this;
}

void StepConsole::pump_input(pcsim::Machine& machine, int /*max_wait_ms*/) {
    // One key at a time: the next one only once the program has read the previous one.
    if (machine.keyboard().pending() > 0) return;
    while (!steps_.empty()) {
        Step& step = steps_.front();
        if (step.key) {
            machine.keyboard().push_key(*step.key);
            steps_.pop_front();
            return;
        }
        if (step.action) {
            Action action = std::move(step.action);
            steps_.pop_front();
            action();
            continue;
        }
        const pcsim::Clocks now = machine.now();
        if (!step.pause_until) step.pause_until = now + pcsim::clocks_from_ms(step.pause_ms);
        if (now < *step.pause_until) return;
        steps_.pop_front();
    }
    machine.dos().terminate(testsupport::script_exhausted_status);
}

}  // namespace editor_test
