// Emscripten's C library declares eventfd() but has none. A page's program has no descriptors
// to watch together with it anyway: the batch announcements, told it cannot be had, rest on
// their condition variable alone, and a key ends a polling program's rest at its next refresh.
#include <sys/eventfd.h>

#include <cerrno>

extern "C" int eventfd(unsigned int /*initial*/, int /*flags*/) {
    errno = ENOSYS;
    return -1;
}
