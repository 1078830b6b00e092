// The command line: anything but a source and a destination gets the usage text and status 1
// and touches no file, whether run is called directly or the built program runs.
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/rawtodb/program_process.h"
#include "tests/rawtodb/test_files.h"
#include "tools/rawtodb/rawtodb.h"

namespace rawtodb_test {
namespace {

// Checks the argument count at two levels: run() called directly with string streams, and the
// built program run as a process. The wrong counts are tables of argument lists tried in a folder
// with one known file, whose listing afterwards shows whether anything was created or removed. The
// final test gives the right count and checks the converted file. The expected text is a literal
// of its own, so a change of wording in the tool fails here.
const std::string usage_text = "\nCommand line:\n RAWTODB <source file> <dest file>\n\n";

// An extra entry and a missing one both fail the comparison. Directory order is unspecified, which
// does not matter with a single expected name.
bool folder_holds_only(const std::string& folder, const std::string& name) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names == std::vector<std::string>{name};
}

TEST(rawtodb_command_line, WrongArgumentCountShowsUsageAndTouchesNothing) {
    TempDir dir;
    const std::string existing = dir.path("existing.raw");
    const std::string missing = dir.path("missing.asm");
    write_file(existing, {1, 2, 3});
    // The program name counts as the first argument, so three entries would be the accepted form.
    // The views point into `existing` and `missing`, which must outlive the table.
    const std::vector<std::vector<std::string_view>> cases = {
        {},
        {"rawtodb"},
        {"rawtodb", existing},
        {"rawtodb", existing, missing, missing},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.size());
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(rawtodb::run(args, out, err), 1);
        EXPECT_EQ(out.str(), usage_text);
        // rfind with position 0 is a prefix test; the rest of the message is left open.
        EXPECT_EQ(
            err.str().rfind("rawtodb: expected a source file and a destination file, got ", 0), 0u)
            << err.str();
        EXPECT_TRUE(folder_holds_only(dir.path(""), "existing.raw"));
        EXPECT_EQ(read_file(existing), "\x01\x02\x03");
    }
}

TEST(rawtodb_command_line, ProgramPrintsUsageForZeroOneAndThreeArguments) {
    TempDir dir;
    const std::string existing = dir.path("existing.raw");
    write_file(existing, {1, 2, 3});
    const std::vector<std::vector<std::string>> cases = {
        {RAWTODB_PROGRAM},
        {RAWTODB_PROGRAM, existing},
        {RAWTODB_PROGRAM, existing, dir.path("a.asm"), dir.path("b.asm")},
    };
    for (const auto& argv : cases) {
        // Leaves out the program name, so a failure is labelled with 0, 1 or 3 arguments.
        SCOPED_TRACE(argv.size() - 1);
        const ProcessResult result = run_program(argv);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.standard_output, usage_text);
        EXPECT_TRUE(folder_holds_only(dir.path(""), "existing.raw"));
    }
}

TEST(rawtodb_command_line, ProgramReportsSuccessWithStatusZero) {
    TempDir dir;
    write_file(dir.path("clip.raw"), {1, 2, 3});
    const ProcessResult result =
        run_program({RAWTODB_PROGRAM, dir.path("clip.raw"), dir.path("clip.asm")});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "File conversion successful.\n");
    // The three bytes become one line of decimal values, ended by CR LF.
    EXPECT_EQ(read_file(dir.path("clip.asm")), " DB 1,2,3\r\n");
}

}  // namespace
}  // namespace rawtodb_test
