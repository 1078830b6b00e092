// Driving a program in tmux.
#include "tests/kestrune/tmux_session.h"

#include "tests/support/child_process.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

namespace {

// Runs a shell command in a detached tmux session, types into it and reads its screen. The
// constructor starts a tmux server on a socket of its own, and the other methods reach that server
// by running a tmux client through tmux(). The session's shell writes the command's exit status to
// a temporary file and then sleeps, so the screen stays readable after the program ends, and
// wait_for_exit polls that file. The destructor ends the server and removes the file.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    // A single quote cannot stand inside single quotes: the string is closed, an escaped quote
    // added and the string opened again, so it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Together with the process id this keeps the sockets and status files of several sessions apart:
// process 4711 uses 4711_0, then 4711_1.
int next_session_number = 0;

}  // namespace

TmuxSession::TmuxSession(const std::string& command, int columns, int rows) {
    const std::string id = std::to_string(::getpid()) + "_" + std::to_string(next_session_number++);
    socket_ = "kit_test_" + id;
    status_file_ = (std::filesystem::temp_directory_path() / ("kit_tmux_status_" + id)).string();
    // A file left by an earlier process with the same id would be read as this command's status.
    std::filesystem::remove(status_file_);
    // The echo must follow the command directly, as $? holds the status of the last command. A
    // command that runs exit in this shell itself would end it before the status is written.
    const std::string inner = command + "; echo $? > " + shell_quoted(status_file_) + "; sleep 600";
    // The empty configuration keeps the user's own tmux settings out, and a detached session has
    // no terminal to take its size from, so the size is given.
    tmux({"-f", "/dev/null", "new-session", "-d", "-s", "main", "-x", std::to_string(columns), "-y",
          std::to_string(rows), inner});
    // tmux otherwise holds an Escape back for a while to see whether it begins a longer key
    // sequence.
    tmux({"set-option", "-g", "escape-time", "0"}, Output::quiet);
}

TmuxSession::~TmuxSession() {
    // Quiet because the server may be gone already, after hang_up() for one.
    tmux({"kill-server"}, Output::quiet);
    std::filesystem::remove(status_file_);
}

std::string TmuxSession::tmux(const std::vector<std::string>& args, Output output) const {
    ChildOptions options;
    options.argv = {"tmux", "-L", socket_};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.input = Stream::null();
    // Standard output is dropped for `shown` too; that mode differs from `quiet` in leaving the
    // error stream alone.
    options.output = output == Output::read ? Stream::pipe() : Stream::null();
    if (output == Output::quiet) options.error = Stream::null();
    auto child = ChildProcess::start(options);
    if (!child) {
        // The test is marked as failed but goes on, and the caller gets an empty text.
        ADD_FAILURE() << child.error();
        return {};
    }
    std::string text;
    // Read before waiting: a child that fills the pipe would block on it and never end.
    if (output == Output::read) text = child->read_pipe(STDOUT_FILENO, longest_wait).first;
    if (!child->wait_for(longest_wait)) ADD_FAILURE() << "tmux " << args.at(0) << " did not end";
    return text;
}

// Returns when tmux has taken the keys, which may be before the program reads them;
// wait_until_keys_read covers that gap.
void TmuxSession::send_keys(const std::string& keys, bool literal) {
    std::vector<std::string> args{"send-keys", "-t", "main"};
    if (literal) args.emplace_back("-l");
    args.push_back(keys);
    tmux(args);
}

void TmuxSession::resize(int columns, int rows) {
    tmux(
        {"resize-window", "-t", "main", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

void TmuxSession::hang_up() {
    tmux({"kill-server"}, Output::quiet);
}

namespace {

std::vector<std::string> rows_of(std::istream& text) {
    std::vector<std::string> rows;
    for (std::string row; std::getline(text, row);) {
        while (!row.empty() && row.back() == ' ') row.pop_back();
        // Empty rows are kept, so that an index into the result is a row of the screen.
        rows.push_back(row);
    }
    return rows;
}

// The text must lie within one row; one that wraps onto the next is not found.
bool holds(const std::vector<std::string>& rows, const std::string& text) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

}  // namespace

std::vector<std::string> TmuxSession::screen() const {
    std::istringstream text(tmux({"capture-pane", "-p", "-t", "main"}, Output::read));
    return rows_of(text);
}

TmuxSession::Capture TmuxSession::capture() const {
    // One tmux command for both, so that the cursor belongs to the screen read with it.
    std::istringstream text(
        tmux({"display-message", "-p", "-t", "main", "#{cursor_y} #{cursor_x} #{cursor_flag}", ";",
              "capture-pane", "-p", "-t", "main"},
             Output::read));
    Capture capture;
    std::string position;
    // The cursor's line is taken off first, so that the rows after it start with the top of the
    // screen.
    std::getline(text, position);
    // "3 17 1" gives row 3, column 17 and a visible cursor. If tmux printed nothing, the defaults
    // of -1 and false stay.
    std::istringstream(position) >> capture.cursor_row >> capture.cursor_column >>
        capture.cursor_visible;
    capture.rows = rows_of(text);
    return capture;
}

std::optional<TmuxSession::Capture> TmuxSession::capture_when(
    const std::string& text, std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The screen is looked at before the clock, so even a zero timeout gets one look.
    do {
        Capture now = capture();
        if (holds(now.rows, text)) return now;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

testing::AssertionResult TmuxSession::wait_for(const std::string& text,
                                               std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Kept outside the loop, so that the last screen seen can go into the failure message.
    std::vector<std::string> rows;
    do {
        rows = screen();
        if (holds(rows, text)) return testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "the screen never showed \"" << text << "\"; it shows:\n";
    for (const std::string& row : rows) failure << row << "\n";
    return failure;
}

testing::AssertionResult TmuxSession::wait_until_keys_read(
    std::chrono::milliseconds timeout) const {
    // Asking tmux for the pane's terminal is a round trip through its server, which has written
    // the keys of every earlier send-keys to the terminal by then.
    std::string terminal =
        tmux({"display-message", "-p", "-t", "main", "#{pane_tty}"}, Output::read);
    while (!terminal.empty() && terminal.back() == '\n') terminal.pop_back();
    // O_NOCTTY keeps the pane's terminal from becoming the test's own controlling terminal. No key
    // is read through this descriptor; it serves to ask how many bytes are waiting.
    const int fd = ::open(terminal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return testing::AssertionFailure() << "cannot open the pane's terminal " << terminal;
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Stays -1 if the first ioctl fails, so that this does not pass for an empty queue.
    int unread = -1;
    // The kernel tells of no moment when the queue empties: it is looked at until it has.
    while (::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0 &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(fd);
    if (unread == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << unread << " bytes of keys were never read";
}

int TmuxSession::wait_for_exit(std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        // Opened anew on each pass. The shell creates the file before echo writes to it, so it can
        // be missing or still empty; the number then cannot be read and the loop goes on.
        std::ifstream in(status_file_);
        int status = -1;
        if (in >> status) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    // A shell's exit status lies between 0 and 255, so -1 cannot be mistaken for one.
    return -1;
}

}  // namespace testsupport
