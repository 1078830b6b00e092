// Starting and driving the tests' private X server.
#include "tests/x11/xvfb.h"

// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace x11_test {

Xvfb::Xvfb() {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
        why_not_ = "Xvfb is not installed";
        return;
    }
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        why_not_ = "no pipe for Xvfb's display number";
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(pipe_fds[0]);
        const std::string fd = std::to_string(pipe_fds[1]);
        std::freopen("/dev/null", "w", stderr);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                 "640x480x24", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    char number[16] = {};
    const ssize_t got = pid_ > 0 ? ::read(pipe_fds[0], number, sizeof number - 1) : -1;
    ::close(pipe_fds[0]);
    if (got <= 0) {
        why_not_ = "Xvfb did not start";
        return;
    }
    display_ = ":" + std::to_string(std::atoi(number));
    connection_ = XOpenDisplay(display_.c_str());
    int event = 0, error = 0, major = 0, minor = 0;
    if (connection_ == nullptr ||
        !XTestQueryExtension(connection_, &event, &error, &major, &minor)) {
        why_not_ = "no XTEST on the Xvfb display";
    }
}

Xvfb::~Xvfb() {
    if (connection_ != nullptr && !lost_) XCloseDisplay(connection_);
    end();
}

void Xvfb::end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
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
