// Runs a built program as a child process.
#include "tests/rawtodb/program_process.h"

#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "tests/support/child_process.h"

namespace rawtodb_test {

namespace {

// A conversion of the tests' largest files ends well within this on a loaded machine.
constexpr std::chrono::seconds patience{120};

}  // namespace

ProcessResult run_program(const std::vector<std::string>& argv,
                          std::optional<off_t> file_size_limit) {
    testsupport::ChildOptions options;
    options.argv = argv;
    options.output = testsupport::Stream::pipe();
    if (file_size_limit) options.file_size_limit = static_cast<rlim_t>(*file_size_limit);
    auto child = testsupport::ChildProcess::start(options);
    if (!child) throw std::runtime_error(child.error());
    ProcessResult result;
    bool ended = false;
    std::tie(result.standard_output, ended) = child->read_pipe(STDOUT_FILENO, patience);
    const auto status = child->wait_for(ended ? patience : std::chrono::seconds(0));
    if (status) result.exit_status = status->exit_code();
    return result;
}

}  // namespace rawtodb_test
