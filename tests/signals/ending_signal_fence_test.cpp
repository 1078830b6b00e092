// The sound files' fence in a child process: an ending signal that comes while a write is in
// progress ends the process once the write is done, or after its bound when the write never
// ends. The terminal's step, which runs before the fence's, marks the moment the signal came.
#include "host/sound/ending_signal_fence.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/signals/signal_hub.h"
#include "tests/support/child_process.h"

namespace {

int marks_fd = -1;

void mark(char c) {
    [[maybe_unused]] const ssize_t written = ::write(marks_fd, &c, 1);
}

extern "C" void mark_terminal_step(int) {
    mark('T');
}

// Reads marks until `until` has come (or, with 0, until the pipe closes); false when nothing
// came within the bound.
bool read_marks(int fd, std::string& marks, char until) {
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 20'000) <= 0) return false;
        char c = 0;
        if (::read(fd, &c, 1) != 1) return until == 0;
        marks.push_back(c);
        if (c == until) return true;
    }
}

// The child: a write in progress on a thread of its own, which marks its start (A), then
// waits for the word to finish and marks its end (E).
void write_until_told(int go_fd) {
    const host::EndingSignalFence fence;
    const host::signals::Reaction terminal[] = {{SIGTERM, mark_terminal_step}};
    const host::signals::Registration terminal_step(host::signals::Step::restore_terminal,
                                                    terminal);
    std::thread writer([go_fd] {
        const host::EndingSignalFence::Passage passage;
        mark('A');
        char go = 0;
        if (::read(go_fd, &go, 1) == 1) mark('E');
    });
    writer.join();
}

TEST(EndingSignalFence, AnEndingSignalWaitsForTheWriteInProgressWithinItsBound) {
    struct Case {
        const char* name;
        bool write_finishes;
        std::string marks;
    };
    const Case cases[] = {
        {"the write finishes, then the process ends", true, "ATE"},
        {"a write that never finishes keeps the process no longer than the bound", false, "AT"},
    };
    for (const Case& c : cases) {
        auto marks_pipe = testsupport::open_pipe();
        auto go_pipe = testsupport::open_pipe();
        ASSERT_TRUE(marks_pipe && go_pipe) << c.name;
        auto child = testsupport::ChildProcess::fork_running([&] {
            marks_pipe->read.reset();
            go_pipe->write.reset();
            marks_fd = marks_pipe->write.get();
            write_until_told(go_pipe->read.get());
        });
        ASSERT_TRUE(child) << child.error();
        marks_pipe->write.reset();
        go_pipe->read.reset();
        const int marks_fd_here = marks_pipe->read.get();
        std::string marks;
        EXPECT_TRUE(read_marks(marks_fd_here, marks, 'A')) << c.name;
        EXPECT_TRUE(child->signal(SIGTERM)) << c.name;
        EXPECT_TRUE(read_marks(marks_fd_here, marks, 'T')) << c.name;
        if (c.write_finishes) {
            const char go = 'g';
            EXPECT_EQ(::write(go_pipe->write.get(), &go, 1), 1);
        }
        EXPECT_TRUE(read_marks(marks_fd_here, marks, 0)) << c.name;
        const auto status = child->wait_for(std::chrono::seconds(20));
        ASSERT_TRUE(status) << c.name << ": the child did not end";
        EXPECT_EQ(marks, c.marks) << c.name;
        ASSERT_TRUE(status->signaled()) << c.name << ": " << status->raw();
        EXPECT_EQ(status->signal(), SIGTERM) << c.name;
    }
}

}  // namespace
