// Catching what running out of memory throws, once, at the top of each program.
#include "host/setup/guarded_main.h"

#include <cstdio>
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

}  // namespace

int run_guarded(std::string_view program_name, const std::function<int()>& main_body) {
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
