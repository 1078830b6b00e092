// --help and --version answer only as the sole argument; anything else is the program's own.
#include "host/setup/help_option.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Hands argument lists to host::answer_help_or_version and checks both what it prints and the
// status it returns. Every test goes through answer(), which catches the output in a temporary
// file, and the texts looked for come from this one usage record. A status of 0 means the option
// was answered; an empty status with no output leaves the arguments to the program.
const host::ProgramUsage usage{"clipplay", "FILE", "Plays a voice file.", "PCSIM_SPEAKER  sound\n"};

std::string answer(const std::vector<std::string>& args, std::optional<int>& status) {
    std::FILE* out = std::tmpfile();
    status = host::answer_help_or_version(args, usage, out);
    std::string text(4096, '\0');
    // Going back to the start is needed between writing and reading the same stream; the text is
    // then cut to the bytes read, at most 4096.
    std::rewind(out);
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    return text;
}

TEST(HelpOption, HelpPrintsUsageSettingsAndManualPointer) {
    std::optional<int> status;
    const std::string text = answer({"clipplay", "--help"}, status);
    EXPECT_EQ(status, 0);
    // A find position of 0 means the usage line comes first, with nothing printed before it.
    EXPECT_EQ(text.rfind("Usage: clipplay FILE\n", 0), 0u);
    EXPECT_NE(text.find("Plays a voice file."), std::string::npos);
    EXPECT_NE(text.find("PCSIM_SPEAKER"), std::string::npos);
    EXPECT_NE(text.find("man clipplay"), std::string::npos);
}

TEST(HelpOption, VersionNamesProgramAndVersion) {
    std::optional<int> status;
    EXPECT_EQ(answer({"clipplay", "--version"}, status),
              "clipplay (Kestrune kit) " + std::string(host::kit_version()) + "\n");
    EXPECT_EQ(status, 0);
}

TEST(HelpOption, AnythingElseIsLeftToTheProgram) {
    // The first list spells out its type because the bare braced lists after it give the loop
    // nothing to deduce from.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"clipplay"},
                                                 {"clipplay", "./--help"},
                                                 {"clipplay", "--help", "x"},
                                                 {"clipplay", "-h"},
                                                 {"clipplay", "clip.raw"}}) {
        std::optional<int> status;
        EXPECT_EQ(answer(args, status), "");
        EXPECT_FALSE(status.has_value());
    }
}

}  // namespace
