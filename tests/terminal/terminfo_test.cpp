// Reading terminfo entries: cursor addressing found or missing in both formats, bytes that
// are no entry refused, and the system's own entries for xterm and dumb.
#include "host/terminal/terminfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace host::terminal {
namespace {

// Small compiled terminfo entries are built byte by byte, with 16-bit values stored low byte
// first, and given to the reader in memory or through files in a temporary folder. The answer has
// three states: true or false for an entry that could be read, and nullopt when there is none. The
// last test asks the same question of the system's own database.
void put16(std::vector<unsigned char>& bytes, int value) {
    bytes.push_back(static_cast<unsigned char>(value & 0xFF));
    bytes.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

// An entry named "t" with one number and `string_count` strings, cup (the eleventh) set when
// `with_cup`.
std::vector<unsigned char> entry(int magic, int string_count, bool with_cup) {
    std::vector<unsigned char> bytes;
    const std::string names = "t";
    put16(bytes, magic);
    // The size counts the closing zero byte, so the name "t" gives 2.
    put16(bytes, static_cast<int>(names.size() + 1));
    put16(bytes, 0);  // booleans
    // The number takes two bytes with magic 0432 and four with the other. After 12 header bytes
    // and 2 name bytes, the string offsets therefore begin at byte 16 or 18.
    put16(bytes, 1);  // numbers
    put16(bytes, string_count);
    put16(bytes, 4);  // string table
    bytes.insert(bytes.end(), names.begin(), names.end());
    bytes.push_back(0);
    // Names and booleans end on an even byte already.
    for (int i = 0; i < (magic == 0432 ? 2 : 4); ++i) bytes.push_back(0x50);
    for (int index = 0; index < string_count; ++index) {
        // Offset 0 points at "xyz" in the string table. The others get FF FF, which is -1 and
        // marks an absent string.
        put16(bytes, index == 10 && with_cup ? 0 : -1 & 0xFFFF);
    }
    // Three letters and a zero make up the 4 bytes promised in the header.
    bytes.insert(bytes.end(), {'x', 'y', 'z', 0});
    return bytes;
}

TEST(Terminfo, CursorAddressingInBothFormats) {
    EXPECT_EQ(entry_has_cursor_addressing(entry(0432, 12, true)), true);
    EXPECT_EQ(entry_has_cursor_addressing(entry(01036, 12, true)), true);
    EXPECT_EQ(entry_has_cursor_addressing(entry(0432, 12, false)), false);
    // With five strings the table ends before index 10. That is still a valid entry, so the answer
    // is false and not nullopt.
    EXPECT_EQ(entry_has_cursor_addressing(entry(0432, 5, false)), false);
}

TEST(Terminfo, BytesThatAreNoEntryAreRefused) {
    EXPECT_EQ(entry_has_cursor_addressing({}), std::nullopt);
    auto wrong_magic = entry(0432, 12, true);
    // The low byte of 0432 is 0x1A, so this changes the magic and leaves the rest intact.
    wrong_magic[0] = 0x55;
    EXPECT_EQ(entry_has_cursor_addressing(wrong_magic), std::nullopt);
    const auto whole = entry(0432, 12, true);
    // The entry has 44 bytes. Dropping 6 removes the string table and the last offset but keeps
    // the offset of cup at bytes 36 and 37, so finding that offset is not enough.
    const std::vector<unsigned char> cut_short(whole.begin(), whole.end() - 6);
    EXPECT_EQ(entry_has_cursor_addressing(cut_short), std::nullopt);
}

TEST(Terminfo, EntriesAreLookedUpByFirstLetterInTheFoldersInOrder) {
    testsupport::TempDir folder;
    const auto write = [&](const std::string& sub, bool with_cup) {
        std::filesystem::create_directories(folder.root() / sub);
        const auto bytes = entry(0432, 12, with_cup);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a lookup opens it.
        std::ofstream(folder.root() / sub / "kit-test", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    write("k", false);
    const std::vector<std::string> folders = {folder.root().string()};
    EXPECT_EQ(term_has_cursor_addressing("kit-test", folders), false);
    // A name that is not found gives nullopt, which stays distinct from the false of an entry
    // without cup.
    EXPECT_EQ(term_has_cursor_addressing("no-such-term", folders), std::nullopt);
    EXPECT_EQ(term_has_cursor_addressing("../k/kit-test", folders), std::nullopt);
    EXPECT_EQ(term_has_cursor_addressing("", folders), std::nullopt);
    // With "k" gone only the hex folder can answer, and its entry has cup, so the change from
    // false to true shows which file was read.
    std::filesystem::remove_all(folder.root() / "k");
    write("6b", true);  // the hex form of 'k'
    EXPECT_EQ(term_has_cursor_addressing("kit-test", folders), true);
}

TEST(Terminfo, TheSystemsXtermAddressesTheCursorAndDumbDoesNot) {
    const auto folders = terminfo_folders();
    // The test on the optional asks whether an entry was found, not what it says. An xterm entry
    // without cursor addressing is not skipped and fails on the next line.
    if (!term_has_cursor_addressing("xterm", folders)) GTEST_SKIP() << "no terminfo database";
    EXPECT_EQ(term_has_cursor_addressing("xterm", folders), true);
    // A missing dumb entry fails here too, since nullopt does not equal false.
    EXPECT_EQ(term_has_cursor_addressing("dumb", folders), false);
}

}  // namespace
}  // namespace host::terminal
