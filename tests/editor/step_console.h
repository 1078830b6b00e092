// A host console for the editor tests that types a script of keys one at a time, lets machine
// time pass where the script pauses, and runs checks at chosen points of the script, while the
// editor is still running. When the script has run out it ends the program at once.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "pcsim/host_links.h"
#include "pcsim/keyboard.h"
#include "pcsim/machine.h"
#include "tests/support/scripted_console.h"

namespace editor_test {

class StepConsole final : public pcsim::HostConsole {
  public:
    using Action = std::function<void()>;

    StepConsole& key(pcsim::KeyWord key);
    StepConsole& keys(const std::vector<pcsim::KeyWord>& keys);
    // The next step comes only after the program has let `ms` of machine time pass.
    StepConsole& pause_ms(std::uint32_t ms);
    // Runs `action` once the program has taken every key before it and asks for more input.
    StepConsole& then(Action action);

    bool exhausted() const { return steps_.empty(); }

    void pump_input(pcsim::Machine& machine, int max_wait_ms) override;
    void video_changed(pcsim::Machine& /*machine*/) override {}

  private:
    struct Step {
        std::optional<pcsim::KeyWord> key;
        std::uint32_t pause_ms = 0;
        Action action;
        std::optional<pcsim::Clocks> pause_until{};
    };
    std::deque<Step> steps_;
};

}  // namespace editor_test
