// The built program against a real assembler: NASM turns the converter's output back into the
// source file byte for byte, and the text keeps its layout, for random files across the block
// boundaries.
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/rawtodb/expected_text.h"
#include "tests/rawtodb/program_process.h"
#include "tests/rawtodb/test_files.h"

namespace rawtodb_test {
namespace {

// Counted in values read back from the text, each standing for one source byte.
constexpr std::size_t block_bytes = 65'536;

// Reads one " DB " line of text[at..] into values; fails unless the line is well formed.
::testing::AssertionResult read_line(std::string_view text, std::size_t& at, Bytes& values,
                                     std::size_t& length) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos) return ::testing::AssertionFailure() << "no CR LF";
    const std::string_view line = text.substr(at, end - at);
    length = line.size();
    at = end + 2;
    // A size of 4 is the bare prefix with no value after it. The length leaves out CR LF, as the
    // limit of 79 does.
    if (!line.starts_with(" DB ") || line.size() == 4 || line.size() > 79) {
        return ::testing::AssertionFailure() << "malformed line \"" << line << '"';
    }
    std::string_view rest = line.substr(4);
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view digits = rest.substr(0, comma);
        // Starting at 256 makes a number too large for unsigned fail as well: from_chars then
        // consumes all the digits but leaves value untouched, so only the range check can refuse
        // it.
        unsigned value = 256;
        const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // Empty digits catch a doubled or trailing comma, and the pointer check catches stray
        // characters such as a space. Refusing a leading zero leaves one spelling for each value.
        if (digits.empty() || parsed.ptr != digits.data() + digits.size() || value > 255 ||
            (digits.size() > 1 && digits[0] == '0')) {
            return ::testing::AssertionFailure() << "bad value \"" << digits << '"';
        }
        values.push_back(static_cast<std::uint8_t>(value));
        if (comma == std::string_view::npos) return ::testing::AssertionSuccess();
        rest.remove_prefix(comma + 1);
    }
}

// Checks that text is lines of 76 to 79 characters, each block's last line possibly shorter,
// with the separator after every full block of values, and that the values are source's bytes.
::testing::AssertionResult has_layout_of(std::string_view text, const Bytes& source) {
    Bytes values;
    std::size_t at = 0;
    // Values since the last separator. It reaches block_bytes at a block's end and returns to 0
    // only when the separator has been read.
    std::size_t block_values = 0;
    while (at < text.size()) {
        if (block_values == block_bytes) {
            if (text.substr(at, separator.size()) != separator) {
                return ::testing::AssertionFailure() << "no separator at offset " << at;
            }
            at += separator.size();
            block_values = 0;
            continue;
        }
        const std::size_t before = values.size();
        std::size_t length = 0;
        if (auto line = read_line(text, at, values, length); !line) return line;
        block_values += values.size() - before;
        // A short line is allowed only where something cut it off: the end of a block or the end
        // of the source. A line that carries the count past block_bytes has run across a boundary
        // and is refused whatever its length.
        const bool last_of_block = block_values == block_bytes || values.size() == source.size();
        if (block_values > block_bytes || (length < 76 && !last_of_block)) {
            return ::testing::AssertionFailure() << "line of " << length << " characters ends at "
                                                 << at << " in the middle of a block";
        }
    }
    // The loop looks for a separator only while text remains, so a text that stops right after a
    // full block is caught here. An empty text with an empty source passes.
    if (block_values == block_bytes) return ::testing::AssertionFailure() << "no final separator";
    if (values != source) return ::testing::AssertionFailure() << "values differ from source";
    return ::testing::AssertionSuccess();
}

TEST(rawtodb_round_trip, AssemblerRebuildsTheSourceByteForByte) {
    ASSERT_STRNE(NASM_PROGRAM, "") << "NASM was not found when the tests were configured";
    // The sizes sit on and beside the block boundaries: 65,535 must give no separator, 65,536 must
    // end with one. The last, 200,000, is three full blocks and 3,392 bytes more.
    const std::vector<std::size_t> sizes = {0,      1,      37,      32'768, 65'535,
                                            65'536, 65'537, 131'072, 200'000};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        TempDir dir;
        // The seed depends only on the size, so a failing size fails again with the same bytes.
        const Bytes source = random_bytes(size, static_cast<unsigned>(size) + 1);
        write_file(dir.path("clip.raw"), source);

        const ProcessResult converted =
            run_program({RAWTODB_PROGRAM, dir.path("clip.raw"), dir.path("clip.asm")});
        ASSERT_EQ(converted.exit_status, 0);
        EXPECT_EQ(converted.standard_output, "File conversion successful.\n");
        const std::string text = read_file(dir.path("clip.asm"));
        EXPECT_TRUE(has_layout_of(text, source));

        // The bin format writes the bare bytes with no header, so the result can be compared with
        // the source directly. The separator's text starts with a semicolon, which NASM takes as a
        // comment, and adds no bytes.
        const ProcessResult assembled = run_program(
            {NASM_PROGRAM, "-f", "bin", "-o", dir.path("clip.bin"), dir.path("clip.asm")});
        ASSERT_EQ(assembled.exit_status, 0);
        EXPECT_TRUE(
            same_text(read_file(dir.path("clip.bin")), std::string(source.begin(), source.end())));
    }
}

}  // namespace
}  // namespace rawtodb_test
