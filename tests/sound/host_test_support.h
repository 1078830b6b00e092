// Helpers for the tests of the host's sound and digitizer bindings: a temporary folder, an
// environment variable set for one test, and standard error captured at the descriptor, where
// the sound libraries below SDL write.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace host_test {

// A folder that lives as long as the test.
using TempDir = testsupport::TempDir;

// Sets (or with nullopt unsets) one variable and puts the old value back on destruction.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// Everything written to file descriptor 2 while it lives; text() ends the capture.
class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text();

  private:
    void restore();

    TempDir dir_;
    int saved_ = -1;
    std::string file_;
};

}  // namespace host_test
