// A private X server for the tests (Xvfb on a free display number), with keys pressed and
// released through XTEST as the user's keyboard would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/child_process.h"

struct _XDisplay;

namespace x11_test {

class Xvfb {
  public:
    // Starts the server; why_not() says why when it or its XTEST is not there.
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& why_not() const { return why_not_; }
    // Empty when no server could be started.
    const std::string& display() const { return display_; }
    pid_t pid() const { return server_ ? server_->pid() : 0; }

    // The key of `keysym` goes down or up; returns once the server has taken it.
    void press(unsigned long keysym);
    void release(unsigned long keysym);
    // Holds `keysym` down for `held`.
    void hold(unsigned long keysym, std::chrono::milliseconds held);
    // Grabs the keyboard for this client, as a menu or a screen locker does.
    bool grab_keyboard();
    // Ends the server, as when the session ends.
    void end();

  private:
    bool start();
    void fake_key(unsigned long keysym, bool down);

    std::optional<testsupport::ChildProcess> server_;
    _XDisplay* connection_ = nullptr;
    bool lost_ = false;
    std::string display_;
    std::string why_not_;
};

}  // namespace x11_test
