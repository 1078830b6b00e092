// Runs a built program as a child process, the way a user would, and hands back what it
// printed on standard output and its exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace rawtodb_test {

struct ProcessResult {
    int exit_status = -1;  // -1 when the process did not end by exiting
    std::string standard_output;
};

// argv[0] is the program's path. With a file size limit the child may not make any file longer
// than that many bytes: a write across the limit is cut short and the next one fails.
ProcessResult run_program(const std::vector<std::string>& argv,
                          std::optional<off_t> file_size_limit = std::nullopt);

}  // namespace rawtodb_test
