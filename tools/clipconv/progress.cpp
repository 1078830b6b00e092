// Drawing the progress line.
#include "tools/clipconv/progress.h"

#include <algorithm>

#include "tools/clipconv/signal_cleanup.h"

namespace clipconv {

namespace {

// Often enough to look alive, seldom enough to cost nothing.
constexpr auto interval = std::chrono::milliseconds(200);

}  // namespace

void Progress::show(double done_seconds) {
    if (terminal_ == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_shown_ < interval) return;
    last_shown_ = now;
    print(done_seconds);
}

void Progress::end(double done_seconds) {
    if (terminal_ == nullptr || !shown_) return;
    print(done_seconds);
    break_off();
}

void Progress::break_off() {
    if (!line_open_) return;
    std::fputc('\n', terminal_);
    std::fflush(terminal_);
    line_open_ = false;
    set_progress_line_open(false);
}

void Progress::print(double done_seconds) {
    shown_ = true;
    line_open_ = true;
    const double percent =
        total_seconds_ > 0.0 ? std::min(100.0, 100.0 * done_seconds / total_seconds_) : 100.0;
    // Back to the start of the line and cleared to its end, as progress lines are drawn.
    std::fprintf(terminal_, "\r\x1b[Kclipconv: %s %.1f of %.1f s (%.0f %%)", verb_.c_str(),
                 done_seconds, total_seconds_, percent);
    std::fflush(terminal_);
    set_progress_line_open(true);
}

}  // namespace clipconv
