// The progress line of a long conversion on a terminal: how many seconds of sound are done, of
// how many, rewritten in place a few times a second and ended with a newline. Nothing is shown
// when standard error is no terminal. A line left open is ended by an ending signal too.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace clipconv {

class Progress {
  public:
    // `terminal` is where the line goes, or null for no line; `verb` says what is being done.
    Progress(std::FILE* terminal, std::string verb) : terminal_(terminal), verb_(std::move(verb)) {}

    void set_total_seconds(double seconds) { total_seconds_ = seconds; }
    // Shows the line when it was last shown long enough ago.
    void show(double done_seconds);
    // Shows the final figure and ends the line, once something was shown.
    void end(double done_seconds);
    // Ends a line left open as it stands, so that a message after it starts a line of its own.
    void break_off();

  private:
    void print(double done_seconds);

    std::FILE* terminal_;
    std::string verb_;
    double total_seconds_ = 0.0;
    bool shown_ = false;
    bool line_open_ = false;
    std::chrono::steady_clock::time_point last_shown_{};
};

}  // namespace clipconv
