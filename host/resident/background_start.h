// Starting a process in the background as a resident helper: the command forks, the child
// becomes a session of its own and does its whole start-up while it can still report to the
// user, and the command returns only once the child is ready (status 0) or has ended (its
// status), so every start-up failure reaches the terminal.
#pragma once

#include <optional>
#include <string>

#include "base/expected.h"
#include "base/unique_fd.h"

namespace host {

class BackgroundStart {
  public:
    // How long the command waits for its child's start-up before it gives up on it.
    static constexpr int start_up_limit_ms = 60'000;

    BackgroundStart() = default;
    BackgroundStart(const BackgroundStart&) = delete;
    BackgroundStart& operator=(const BackgroundStart&) = delete;

    // Forks. In the child, which now leads a session of its own, returns nothing. In the
    // command returns its exit status: 0 once the child reported ready, the child's status when
    // it ended first, or 1 after a message when the fork failed or the child took too long.
    std::optional<int> fork_and_wait(const std::string& program_name);

    // In the child: its start-up succeeded. Its standard streams go to /dev/null and the
    // command is let go. The reason when /dev/null cannot be opened.
    base::Expected<void> report_ready();

  private:
    int wait_for_child(const std::string& program_name, int child);
    // The readiness channel: the command's reading end, or the child's writing end.
    base::UniqueFd ready_;
};

}  // namespace host
