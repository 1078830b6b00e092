// Starting and driving the tests' private X server.
#include "tests/x11/xvfb.h"

// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace x11_test {

namespace {

// The display number Xvfb writes to `from` once it is ready: the digits and then a newline, in
// two writes. The pipe stays open until the newline has come, or the server's second write
// fails and it ends. Empty when no whole line came within the wait.
std::string display_number_from(int from) {
    std::string line;
    pollfd ready{from, POLLIN, 0};
    while (line.find('\n') == std::string::npos && line.size() < 16) {
        if (::poll(&ready, 1, 20'000) != 1) return {};
        char part[16];
        const ssize_t got = ::read(from, part, sizeof part);
        if (got <= 0) return {};
        line.append(part, static_cast<std::size_t>(got));
    }
    const std::size_t end = line.find('\n');
    return end == std::string::npos ? std::string() : line.substr(0, end);
}

}  // namespace

Xvfb::Xvfb() {
    if (!testsupport::on_path("Xvfb")) {
        why_not_ = "Xvfb is not installed";
        return;
    }
    // Xvfb picks a free display number, but two servers that start at the same moment on the
    // machine can pick the same one, and the later one dies: it is started again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start()) return;
    }
}

bool Xvfb::start() {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        why_not_ = "no pipe for Xvfb's display number";
        return false;
    }
    testsupport::ChildOptions options;
    options.argv = {"Xvfb",      "-displayfd", std::to_string(pipe_fds[1]),
                    "-nolisten", "tcp",        "-screen",
                    "0",         "640x480x24"};
    options.error = testsupport::Stream::null();
    options.kept_descriptors = {pipe_fds[1]};
    auto server = testsupport::ChildProcess::start(options);
    ::close(pipe_fds[1]);
    if (server) server_.emplace(std::move(*server));
    const std::string number = server_ ? display_number_from(pipe_fds[0]) : std::string();
    ::close(pipe_fds[0]);
    if (number.empty()) {
        why_not_ = "Xvfb did not start";
        end();
        return false;
    }
    display_ = ":" + number;
    lost_ = false;
    connection_ = XOpenDisplay(display_.c_str());
    int event = 0, error = 0, major = 0, minor = 0;
    if (connection_ == nullptr) {
        why_not_ = "Xvfb did not take a connection on " + display_;
        display_.clear();
        end();
        return false;
    }
    if (!XTestQueryExtension(connection_, &event, &error, &major, &minor)) {
        why_not_ = "no XTEST on the Xvfb display";
    } else {
        why_not_.clear();
    }
    return true;
}

Xvfb::~Xvfb() {
    if (connection_ != nullptr && !lost_) XCloseDisplay(connection_);
    end();
}

void Xvfb::end() {
    if (!server_) return;
    server_->signal(SIGTERM);
    server_->signal(SIGCONT);  // a server a test stopped ends too
    // One that does not end on SIGTERM is killed as its owner goes.
    static_cast<void>(server_->wait_for(std::chrono::seconds(20)));
    server_.reset();
    lost_ = true;
}

void Xvfb::fake_key(unsigned long keysym, bool down) {
    const KeyCode key = XKeysymToKeycode(connection_, keysym);
    XTestFakeKeyEvent(connection_, key, down ? True : False, CurrentTime);
    XSync(connection_, False);
}

void Xvfb::press(unsigned long keysym) {
    fake_key(keysym, true);
}

void Xvfb::release(unsigned long keysym) {
    fake_key(keysym, false);
}

bool Xvfb::grab_keyboard() {
    const int status = XGrabKeyboard(connection_, DefaultRootWindow(connection_), False,
                                     GrabModeAsync, GrabModeAsync, CurrentTime);
    XSync(connection_, False);
    return status == GrabSuccess;
}

void Xvfb::hold(unsigned long keysym, std::chrono::milliseconds held) {
    press(keysym);
    std::this_thread::sleep_for(held);
    release(keysym);
}

}  // namespace x11_test
