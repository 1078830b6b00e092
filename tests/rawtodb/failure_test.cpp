// Every way the converter can fail: the message, the exit status, that no file stays open, and
// what the destination holds afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "tests/rawtodb/expected_text.h"
#include "tests/rawtodb/program_process.h"
#include "tests/rawtodb/test_files.h"
#include "tools/rawtodb/converter.h"
#include "tools/rawtodb/rawtodb.h"

namespace rawtodb_test {
namespace {

struct Outcome {
    int status;
    std::string printed;
    std::string said;  // on standard error
};

// Runs the converter in this process and checks that it left no file open.
Outcome run_converter(const std::string& source, const std::string& destination,
                      rawtodb::ReadBufferAllocator allocate = rawtodb::allocate_read_buffer) {
    const std::size_t files_before = open_descriptor_count();
    const std::vector<std::string_view> args{"rawtodb", source, destination};
    std::ostringstream out;
    std::ostringstream err;
    const int status = rawtodb::run(args, out, err, allocate);
    EXPECT_EQ(open_descriptor_count(), files_before) << "a file was left open";
    return {status, out.str(), err.str()};
}

bool exists(const std::string& path) {
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

TEST(rawtodb_failure, SourceThatCannotBeOpenedCreatesNoDestination) {
    TempDir dir;
    std::filesystem::create_directory(dir.path("folder"));
    ASSERT_EQ(::mkfifo(dir.path("pipe").c_str(), 0600), 0);
    const std::string huge = dir.path("huge.raw");
    ASSERT_EQ(::close(::open(huge.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    std::filesystem::resize_file(huge, (std::uintmax_t{1} << 32) + 100);  // sparse
    // A folder or a pipe opens on this system but has no length to convert: refused like a
    // missing file, rather than converted as if it were empty. A DOS length is 32-bit, so a
    // file of 4 GiB or more is refused too, never converted in part.
    const std::pair<const char*, const char*> cases[] = {
        {"missing.raw", "No such file or directory"},
        {"folder", "Is a directory"},
        {"pipe", "Is not a regular file"},
        {"huge.raw", "Is 4 GiB or longer"},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        const std::string destination = dir.path("out.asm");
        const Outcome outcome = run_converter(dir.path(name), destination);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.printed, "File read error.\n");
        EXPECT_EQ(outcome.said, "rawtodb: " + dir.path(name) + ": " + reason + "\n");
        EXPECT_FALSE(exists(destination));
    }
}

TEST(rawtodb_failure, DestinationThatCannotBeCreatedLeavesSourceAlone) {
    TempDir dir;
    const std::string source = dir.path("clip.raw");
    write_file(source, {1, 2, 3});
    std::filesystem::create_directory(dir.path("folder"));
    const std::pair<const char*, const char*> cases[] = {
        {"no-such-folder/out.asm", "No such file or directory"},
        {"folder", "Is a directory"},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        const Outcome outcome = run_converter(source, dir.path(name));
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.printed, "File write error.\n");
        EXPECT_EQ(outcome.said, "rawtodb: " + dir.path(name) + ": " + reason + "\n");
        EXPECT_EQ(read_file(source), "\x01\x02\x03");
    }
    EXPECT_FALSE(exists(dir.path("no-such-folder")));
}

TEST(rawtodb_failure, DestinationThatIsTheSourceIsNotTruncated) {
    TempDir dir;
    const std::string source = dir.path("clip.raw");
    write_file(source, {1, 2, 3});
    ASSERT_EQ(::link(source.c_str(), dir.path("hard.link").c_str()), 0);
    ASSERT_EQ(::symlink(source.c_str(), dir.path("soft.link").c_str()), 0);
    for (const char* name : {"clip.raw", "hard.link", "soft.link"}) {
        SCOPED_TRACE(name);
        const Outcome outcome = run_converter(source, dir.path(name));
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.printed, "File write error.\n");
        EXPECT_EQ(outcome.said, "rawtodb: " + dir.path(name) + ": it is the source file itself\n");
        EXPECT_EQ(read_file(source), "\x01\x02\x03");
    }
}

TEST(rawtodb_failure, NoMemoryForTheReadBufferLeavesDestinationEmpty) {
    TempDir dir;
    const std::string source = dir.path("clip.raw");
    const std::string destination = dir.path("clip.asm");
    write_file(source, {1, 2, 3});
    write_file(destination, {'o', 'l', 'd'});
    const Outcome outcome =
        run_converter(source, destination, [] { return rawtodb::ReadBuffer(); });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.printed, "Unable to allocate memory.\n");
    EXPECT_EQ(read_file(destination), "");
}

TEST(rawtodb_failure, WriteToAFullDeviceFails) {
    TempDir dir;
    const std::string source = dir.path("clip.raw");
    write_file(source, {1, 2, 3});
    const Outcome outcome = run_converter(source, "/dev/full");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.printed, "File write error.\n");
    EXPECT_EQ(outcome.said, "rawtodb: /dev/full: No space left on device\n");
}

// The output of 65,537 zeros, as the cases below cut it short.
const std::string zeros_text =
    repeated(db_line(0, 37), 1771) + db_line(0, 9) + separator + db_line(0, 1);

TEST(rawtodb_failure, WriteCutShortKeepsWhatWasWritten) {
    const std::size_t separator_at = zeros_text.size() - db_line(0, 1).size() - separator.size();
    struct Case {
        const char* name;
        std::size_t limit_bytes;
    };
    const std::vector<Case> cases = {
        {"first line", 30},
        {"a line in the middle", 79 * 12 + 40},
        {"the line cut short by the block's end", separator_at - 5},
        {"the separator block", separator_at + 20},
        {"the last line", zeros_text.size() - 2},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TempDir dir;
        write_file(dir.path("clip.raw"), Bytes(65'537, 0));
        const ProcessResult result =
            run_program({RAWTODB_PROGRAM, dir.path("clip.raw"), dir.path("clip.asm")},
                        static_cast<off_t>(test.limit_bytes));
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.standard_output, "File write error.\n");
        EXPECT_TRUE(
            same_text(read_file(dir.path("clip.asm")), zeros_text.substr(0, test.limit_bytes)));
    }
}

TEST(rawtodb_failure, ReadThatComesShortKeepsTheLinesWrittenSoFar) {
    // The file shrank after its length was taken: the first piece converts, the second read
    // comes short, and the line in progress is not written.
    TempDir dir;
    const std::string source = dir.path("clip.raw");
    write_file(source, Bytes(40'000, 7));
    const base::UniqueFd source_file(::open(source.c_str(), O_RDONLY));
    const base::UniqueFd destination_file(
        ::open(dir.path("clip.asm").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
    std::vector<std::uint8_t> buffer(rawtodb::read_chunk_bytes);
    const auto result = rawtodb::convert(
        source_file.get(), 100'000, destination_file.get(),
        std::span<std::uint8_t, rawtodb::read_chunk_bytes>(buffer.data(), buffer.size()));
    EXPECT_EQ(result, rawtodb::ConvertResult::read_failed);
    EXPECT_TRUE(same_text(read_file(dir.path("clip.asm")), repeated(db_line(7, 37), 885)));
}

TEST(rawtodb_failure, FailingReadOrWriteCallEndsTheConversion) {
    TempDir dir;
    const std::string source = dir.path("clip.raw");
    const std::string destination = dir.path("clip.asm");
    write_file(source, Bytes(100, 1));
    write_file(destination, {});
    std::vector<std::uint8_t> buffer(rawtodb::read_chunk_bytes);
    const std::span<std::uint8_t, rawtodb::read_chunk_bytes> piece(buffer.data(), buffer.size());
    {
        // A source open for writing only cannot be read.
        const base::UniqueFd unreadable(::open(source.c_str(), O_WRONLY));
        const base::UniqueFd output(::open(destination.c_str(), O_WRONLY));
        EXPECT_EQ(rawtodb::convert(unreadable.get(), 100, output.get(), piece),
                  rawtodb::ConvertResult::read_failed);
    }
    {
        // A destination open for reading only cannot be written.
        const base::UniqueFd input(::open(source.c_str(), O_RDONLY));
        const base::UniqueFd unwritable(::open(destination.c_str(), O_RDONLY));
        EXPECT_EQ(rawtodb::convert(input.get(), 100, unwritable.get(), piece),
                  rawtodb::ConvertResult::write_failed);
    }
    EXPECT_EQ(read_file(destination), "");
}

TEST(rawtodb_failure, ProgramReportsASourceShorterThanItsLength) {
    // Files of the kernel's attribute folder give their length as a page but hold a few bytes,
    // a real source whose read comes short after the length was taken.
    const std::string source = "/sys/devices/system/cpu/online";
    struct stat status {};
    if (::stat(source.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) <= read_file(source).size()) {
        GTEST_SKIP() << source << " is not a file shorter than its length here";
    }
    TempDir dir;
    const ProcessResult result = run_program({RAWTODB_PROGRAM, source, dir.path("cpus.asm")});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, "File read error.\n");
    EXPECT_EQ(read_file(dir.path("cpus.asm")), "");
}

}  // namespace
}  // namespace rawtodb_test
