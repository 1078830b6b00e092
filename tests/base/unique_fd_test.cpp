/*
 * Checks base::UniqueFd on real pipe descriptors, asking the kernel whether a number is still open
 * after its owner is destroyed, assigned over or released.
 */
#include "base/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

// F_GETFD changes nothing and fails once the number is closed. The system reuses numbers, so ask
// before opening another descriptor.
bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// Leaves the caller one descriptor, the read end, or -1 when no pipe could be made.
int open_pipe_end() {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    ::close(ends[1]);
    return ends[0];
}

TEST(UniqueFd, ClosesWhatItOwnsOnceWhenItGoes) {
    const int fd = open_pipe_end();
    ASSERT_GE(fd, 0);
    {
        base::UniqueFd owner(fd);
        EXPECT_TRUE(owner.valid());
        EXPECT_EQ(owner.get(), fd);
    }
    EXPECT_FALSE(is_open(fd));
}

TEST(UniqueFd, MovesOwnershipAndResetsTheSourceToNothing) {
    const int first = open_pipe_end();
    const int second = open_pipe_end();
    base::UniqueFd a(first);
    base::UniqueFd b(second);
    b = std::move(a);
    EXPECT_FALSE(is_open(second));  // b's old descriptor closed on assignment
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), first);
    EXPECT_TRUE(is_open(first));
}

TEST(UniqueFd, ReleaseGivesTheDescriptorUpUnclosed) {
    const int fd = open_pipe_end();
    int released = -1;
    {
        base::UniqueFd owner(fd);
        released = owner.release();
    }
    EXPECT_EQ(released, fd);
    EXPECT_TRUE(is_open(fd));
    ::close(fd);
}

TEST(UniqueFd, CloseReportsTheErrnoOfAFailedClose) {
    base::UniqueFd nothing;
    EXPECT_EQ(nothing.close(), 0);

    const int fd = open_pipe_end();
    base::UniqueFd owner(fd);
    ::close(fd);  // someone else closed it under the owner's feet
    EXPECT_EQ(owner.close(), EBADF);
    // Even a failed close empties the owner, leaving its destructor no number that may since
    // belong to another descriptor.
    EXPECT_FALSE(owner.valid());
}

}  // namespace
