// A program run in a detached tmux session of 80 x 25 on a socket of its own: keys sent with
// send-keys, the screen read back with capture-pane.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class TmuxSession {
  public:
    // Starts `command` (run by the shell); its exit status is written to a file when it ends.
    explicit TmuxSession(const std::string& command, int columns = 80, int rows = 25);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // tmux key names (Escape, Down, Insert, Space, F1, C-c) or literal text with `literal`.
    void send_keys(const std::string& keys, bool literal = false);
    // The visible screen, one string per row, trailing blanks cut.
    std::vector<std::string> screen() const;
    // The visible screen and where the cursor is, taken together.
    // How long a wait for the screen or the end may last before the test gives up: only a
    // bound for a program that is stuck, since a sanitizer build among a full machine's tests
    // can take seconds for one screen.
    static constexpr std::chrono::milliseconds longest_wait = std::chrono::seconds(30);

    struct Capture {
        std::vector<std::string> rows;
        int cursor_row = -1;
        int cursor_column = -1;
        bool cursor_visible = false;
    };
    Capture capture() const;
    // The first capture in which some row contains `text`; nothing after the timeout.
    std::optional<Capture> capture_when(const std::string& text,
                                        std::chrono::milliseconds timeout = longest_wait) const;
    // Waits until some row contains `text`; a failure with the screen after the timeout.
    testing::AssertionResult wait_for(const std::string& text,
                                      std::chrono::milliseconds timeout = longest_wait) const;
    // Waits until the program has read every key sent so far from its terminal; a failure
    // after the timeout.
    testing::AssertionResult wait_until_keys_read(
        std::chrono::milliseconds timeout = longest_wait) const;
    // The window becomes columns x rows, as when the user resizes the terminal.
    void resize(int columns, int rows);
    // The terminal goes away: the tmux server ends, closing the program's terminal.
    void hang_up();
    // Waits for the program to end; its exit status, or -1 after the timeout.
    int wait_for_exit(std::chrono::milliseconds timeout = longest_wait) const;

  private:
    // Where a tmux command's standard output goes (its errors too, when quiet).
    enum class Output { shown, read, quiet };
    // Runs tmux on the session's socket; what it printed, when read.
    std::string tmux(const std::vector<std::string>& args, Output output = Output::shown) const;

    std::string socket_;
    std::string status_file_;
};

}  // namespace testsupport
