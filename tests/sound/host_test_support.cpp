// Test helpers for the host bindings.
#include "tests/sound/host_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace host_test {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied before the change, because setenv or unsetenv may invalidate getenv's pointer. A
    // variable that was unset leaves old_ empty, so the destructor unsets it again.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

StderrCapture::StderrCapture() : file_(dir_.path("stderr.txt")) {
    // Sends text still buffered from before to the old target, not into the capture.
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int capture = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (saved_ < 0 || capture < 0) throw std::runtime_error("cannot capture standard error");
    dup2(capture, STDERR_FILENO);
    // Descriptor 2 keeps the file open by itself.
    close(capture);
}

StderrCapture::~StderrCapture() {
    restore();
}

void StderrCapture::restore() {
    // After text() has restored, saved_ is -1 and the destructor's call does nothing.
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
}

std::string StderrCapture::text() {
    // Restoring first flushes buffered output into the file before it is read.
    restore();
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

}  // namespace host_test
