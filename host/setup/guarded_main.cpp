// Catching what running out of memory throws, once, at the top of each program; and keeping the
// runtime from aborting when memory runs out so far that it cannot even make the exception.
#include "host/setup/guarded_main.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace host {

namespace {

void report(std::string_view program_name, const char* message) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program_name.size()), program_name.data(),
                 message);
}

// Room put aside before main: given back when operator new first finds no memory, so that the
// std::bad_alloc it throws, and the unwinding to run_guarded that follows (destructors that put
// the terminal back, the message), have some. Without it, memory that runs out just above what
// the program needs to load leaves the runtime no room for the exception object, and it aborts
// ("terminate called without an active exception") with a core.
constexpr std::size_t emergency_room_bytes = 64 * 1024;
std::atomic<void*> emergency_room{nullptr};
std::atomic<bool> room_given_back{false};
std::atomic<bool> ending{false};
std::terminate_handler runtime_terminate = nullptr;

void write_out_of_memory() {
    const char* name = program_invocation_short_name;
    constexpr std::string_view message = ": out of memory\n";
    const bool written = ::write(STDERR_FILENO, name, std::strlen(name)) >= 0 &&
                         ::write(STDERR_FILENO, message.data(), message.size()) >= 0;
    static_cast<void>(written);  // nothing more can be done about a lost message here
}

void on_out_of_memory() {
    std::free(emergency_room.exchange(nullptr));
    room_given_back = true;
    throw std::bad_alloc();
}

bool memory_is_short() {
    if (room_given_back) return true;
    void* probe = std::malloc(emergency_room_bytes);
    std::free(probe);
    return probe == nullptr;
}

// The runtime ends the program without an exception in flight when it could not allocate one:
// with memory short, that is the end of an out-of-memory, said as run_guarded says it, with
// status 1 and the exit handlers (which put the terminal back) instead of an abort. Any other
// call (a bug) still aborts as the runtime would.
[[noreturn]] void on_terminate() {
    if (!std::current_exception() && memory_is_short()) {
        if (ending.exchange(true)) ::_exit(1);
        write_out_of_memory();
        std::exit(1);
    }
    if (runtime_terminate != nullptr) runtime_terminate();
    std::abort();
}

struct EmergencyRoom {
    EmergencyRoom() {
        emergency_room = std::malloc(emergency_room_bytes);
        std::set_new_handler(on_out_of_memory);
        runtime_terminate = std::set_terminate(on_terminate);
    }
};
const EmergencyRoom emergency_room_kept;

}  // namespace

int run_guarded(std::string_view program_name, const std::function<int()>& main_body) {
    // The sound server's client library prints its own complaints (a failed mmap when memory
    // is short, a lost server) on standard error, over the editor's screen and beside the
    // program's one line; it sends them to the system log instead. Set before any thread
    // starts, since setenv is not safe beside a getenv on another thread; a user's own
    // setting stays.
    ::setenv("PULSE_LOG_SYSLOG", "1", 0);
    try {
        return main_body();
    } catch (const std::bad_alloc&) {
        report(program_name, "out of memory");
    } catch (const std::length_error&) {
        // A container asked for more room than it can have: out of memory as well.
        report(program_name, "out of memory");
    } catch (const std::system_error& failure) {
        report(program_name, failure.what());
    }
    return 1;
}

}  // namespace host
