// kestrune's command line: no file, one file, and the names the editor cannot hold.
#include "editor/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, NamesAtMostOneFileThatTheFileNameWindowCouldHold) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> start_file;  // nothing: refused
        std::string error;
    };
    const std::string longest(63, 'n');
    const Case cases[] = {
        {{"kestrune"}, "", ""},
        {{"kestrune", "take.raw"}, "take.raw", ""},
        {{"kestrune", "-x"}, "-x", ""},  // a name, as the kit's other programs take it
        {{"kestrune", longest}, longest, ""},
        {{"kestrune", longest + "n"},
         std::nullopt,
         "the file name is longer than 63 characters: " + longest + "n"},
        {{"kestrune", ""}, std::nullopt, "the file name is empty"},
        {{"kestrune", "a.raw", "b.raw"}, std::nullopt, "one file at a time: kestrune [FILE]"},
    };
    for (const Case& c : cases) {
        const auto parsed = editor::parse_command_line(c.args);
        ASSERT_EQ(parsed.has_value(), c.start_file.has_value()) << testing::PrintToString(c.args);
        if (parsed) {
            EXPECT_EQ(parsed->start_file, *c.start_file);
        } else {
            EXPECT_EQ(parsed.error(), c.error);
        }
    }
}

}  // namespace
