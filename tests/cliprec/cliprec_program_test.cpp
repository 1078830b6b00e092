// The built cliprec run as a user runs it: what it refuses leaves every file as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Result {
    int status;
    std::string out;
    std::string err;
};

Result run(const std::string& env, const std::vector<std::string>& args, const fs::path& dir) {
    std::string command = env + " " + CLIPREC_PATH;
    for (const auto& a : args) command += " '" + a + "'";
    command +=
        " </dev/null >'" + (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "'";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out.txt"), slurp(dir / "err.txt")};
}

TEST(CliprecProgram, ARecordingOverItsOwnSoundFileIsRefusedAndTheFileKept) {
    testsupport::TempDir dir;
    const std::string sound = dir.write_file("voice.wav", std::vector<std::uint8_t>(300, 0x33));
    const fs::path link = dir.root() / "link.wav";
    fs::create_symlink(sound, link);
    const Result result = run("PCSIM_SPEAKER=null PCSIM_COM2='wav:" + sound + "'",
                              {link.string(), "1", "2"}, dir.root());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("the recording"), std::string::npos) << result.err;
    EXPECT_EQ(slurp(sound), std::string(300, '3'));
}

TEST(CliprecProgram, AnOldProcessorIsRefusedBeforeTheFileIsCreated) {
    testsupport::TempDir dir;
    const fs::path target = dir.root() / "new.raw";
    const Result result = run("PCSIM_SPEAKER=null PCSIM_COM1=none PCSIM_CPU=8086",
                              {target.string(), "1"}, dir.root());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "This program requires an 80286 or equivalent CPU.\n");
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
