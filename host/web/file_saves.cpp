// The files the program writes, told to the page once they are whole: the web build links the
// program's write, close and rename through these (the linker's --wrap), so that the page keeps
// and downloads a file when a save has completed, and only then. A file's handle counts as
// written after its first write; it is whole at its close, or at the rename that puts it in
// place. The page's own writes (an imported audio file) do not come through here.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "host/web/page_bridge.h"

namespace {

std::mutex written_mutex;
std::set<int> written_descriptors;  // guarded by written_mutex

// The path a descriptor was opened under, or empty.
std::string path_of(int fd) {
    std::array<char, 512> path{};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path.data(), path.size() - 1);
    return length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

extern "C" {
ssize_t __real_write(int fd, const void* bytes, size_t count);
int __real_close(int fd);
int __real_rename(const char* from, const char* to);

ssize_t __wrap_write(int fd, const void* bytes, size_t count) {
    const ssize_t written = __real_write(fd, bytes, count);
    if (written > 0 && fd > STDERR_FILENO) {
        std::lock_guard lock(written_mutex);
        written_descriptors.insert(fd);
    }
    return written;
}

int __wrap_close(int fd) {
    bool written = false;
    {
        std::lock_guard lock(written_mutex);
        written = written_descriptors.erase(fd) != 0;
    }
    const std::string path = written ? path_of(fd) : std::string();
    const int result = __real_close(fd);
    if (result == 0 && !path.empty()) host::web::tell_file_saved(path);
    return result;
}

int __wrap_rename(const char* from, const char* to) {
    const int result = __real_rename(from, to);
    if (result == 0) host::web::tell_file_saved(to);
    return result;
}
}
