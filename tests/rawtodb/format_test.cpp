// The text the converter writes: " DB " lines of 76 to 79 characters, the separator block after
// every 65,536 bytes of input, and what it does with the destination file itself.
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/rawtodb/expected_text.h"
#include "tests/rawtodb/test_files.h"
#include "tools/rawtodb/rawtodb.h"

namespace rawtodb_test {
namespace {

// Each instance owns one temporary folder, so the source and destination paths stay the same for
// the whole test. A test can therefore prepare the destination before calling of, or inspect it
// afterwards.
class Conversion {
  public:
    // Converts source through the program's run and returns the destination's contents.
    std::string of(const Bytes& source) {
        const std::string source_file = source_path();
        const std::string destination_file = destination_path();
        write_file(source_file, source);
        // The arguments are views, so the two path strings are kept in named locals that outlive
        // the run. Views of the temporaries returned by source_path and destination_path would
        // dangle after this statement.
        const std::vector<std::string_view> args{"rawtodb", source_file, destination_file};
        std::ostringstream out;
        std::ostringstream err;
        // These are EXPECT checks because an ASSERT cannot return from a function that yields a
        // string. After a failure the code still goes on to read_file, which throws if the
        // destination cannot be opened.
        EXPECT_EQ(rawtodb::run(args, out, err), 0);
        EXPECT_EQ(out.str(), "File conversion successful.\n");
        EXPECT_EQ(err.str(), "");
        return read_file(destination_path());
    }

    std::string source_path() const { return dir_.path("clip.raw"); }
    std::string destination_path() const { return dir_.path("clip.asm"); }

  private:
    TempDir dir_;
};

Bytes filled(std::size_t count, std::uint8_t value) {
    // Parentheses matter here: braces would make a list of two bytes, count and value.
    return Bytes(count, value);
}

Bytes concatenated(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct FormatCase {
    const char* name;
    Bytes source;
    std::string expected;
};

// A line is closed as soon as it reaches 76 characters, counting " DB " and the commas but not CR
// LF. With 36 zeros it has 4 + 36 + 35 = 75 and stays open, and the 37th makes 77. The longest
// case is 18 values of 255, 4 + 54 + 17 = 75, where one more comma and three digits give 79.
TEST(rawtodb_format, LinesFillToSeventySixCharactersOrMore) {
    const std::vector<FormatCase> cases = {
        {"three bytes", {1, 2, 3}, " DB 1,2,3\r\n"},
        {"one value", {0}, " DB 0\r\n"},
        {"every digit count", {0, 9, 10, 99, 100, 255}, " DB 0,9,10,99,100,255\r\n"},
        {"37 zeros make one line of 77", filled(37, 0), db_line(0, 37)},
        {"the 38th zero starts a line", filled(38, 0), db_line(0, 37) + " DB 0\r\n"},
        {"36 zeros are 75 characters, not yet full", filled(36, 0), db_line(0, 36)},
        {"19 values of 255 make one line of 79", filled(19, 255), db_line(255, 19)},
        {"the 20th 255 starts a line", filled(20, 255), db_line(255, 19) + " DB 255\r\n"},
        {"25 two-digit values make one line of 78", filled(26, 42), db_line(42, 25) + " DB 42\r\n"},
        {"76 characters are full", concatenated({10}, filled(36, 0)),
         db_line(concatenated({10}, filled(35, 0))) + " DB 0\r\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A new folder for each case means the destination is created afresh and cannot hold text
        // from the case before.
        Conversion conversion;
        EXPECT_TRUE(same_text(conversion.of(test.source), test.expected));
    }
}

TEST(rawtodb_format, ThreeBytesGiveTheElevenBytesOfOneLine) {
    Conversion conversion;
    const std::string text = conversion.of({1, 2, 3});
    // Spelt as raw bytes, without db_line, so that a mistake in that helper cannot hide one in the
    // output: four bytes of " DB ", five of values and commas, then CR LF.
    const std::string expected{0x20, 0x44, 0x42, 0x20, 0x31, 0x2C, 0x32, 0x2C, 0x33, 0x0D, 0x0A};
    EXPECT_EQ(text, expected);
}

TEST(rawtodb_format, EmptySourceGivesEmptyDestination) {
    Conversion conversion;
    EXPECT_EQ(conversion.of({}), "");
}

// 65,536 zeros fill 1,771 lines of 37 and leave 9 on the line that the block's end cuts short.
const std::string block_of_zeros = repeated(db_line(0, 37), 1771) + db_line(0, 9) + separator;

// The block is counted in input bytes, not in output characters, and its end closes an unfinished
// line. For 131,072 zeros the 9 left over from the first block are not joined by zeros of the
// second, so the same text appears twice.
TEST(rawtodb_format, SeparatorFollowsEveryFullBlockOfInput) {
    const std::vector<FormatCase> cases = {
        {"32,768 bytes: no separator", filled(32'768, 0),
         repeated(db_line(0, 37), 885) + db_line(0, 23)},
        {"65,536 bytes: the separator ends the file", filled(65'536, 0), block_of_zeros},
        {"65,537 bytes: one more line after the separator", filled(65'537, 0),
         block_of_zeros + " DB 0\r\n"},
        {"131,072 bytes: the second block starts afresh", filled(131'072, 0),
         block_of_zeros + block_of_zeros},
        {"65,536 values of 255: 5 left after the last full line", filled(65'536, 255),
         repeated(db_line(255, 19), 3449) + db_line(255, 5) + separator},
        // 14 * 37 + 3,422 * 19 = 65,536: the block's last byte completes a line, so the block
        // end finds the line empty and adds no line of its own.
        {"block ending on a complete line",
         concatenated(filled(14 * 37, 0), filled(3422 * 19, 255)),
         repeated(db_line(0, 37), 14) + repeated(db_line(255, 19), 3422) + separator},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Conversion conversion;
        EXPECT_TRUE(same_text(conversion.of(test.source), test.expected));
    }
}

TEST(rawtodb_format, ExistingDestinationIsReplaced) {
    Conversion conversion;
    // The old contents are far longer than the 11 bytes of new text, so a destination that was
    // overwritten without being truncated would show leftover x characters.
    write_file(conversion.destination_path(), filled(10'000, 'x'));
    EXPECT_EQ(conversion.of({1, 2, 3}), " DB 1,2,3\r\n");
}

TEST(rawtodb_format, CreatedDestinationIsAnOrdinaryReadableWritableFile) {
    Conversion conversion;
    conversion.of({1});
    struct stat status {};
    ASSERT_EQ(::stat(conversion.destination_path().c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // Only the owner's bits are compared, as those of group and others vary with the umask. The
    // cast gives both sides the same unsigned type.
    EXPECT_EQ(status.st_mode & (S_IRUSR | S_IWUSR), static_cast<mode_t>(S_IRUSR | S_IWUSR));
}

}  // namespace
}  // namespace rawtodb_test
