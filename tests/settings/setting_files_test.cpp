// The files of a run checked before any is opened: a written file that is another use's file,
// by any of its names, is refused, and so is a named pipe given as a sound file.
#include "host/settings/setting_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

class SettingFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        clip_ = temp_.write_file("clip.raw", std::vector<std::uint8_t>(100, 1));
        other_ = temp_.write_file("other.raw", std::vector<std::uint8_t>(100, 2));
        ASSERT_EQ(::link(clip_.c_str(), temp_.path("hard.raw").c_str()), 0);
        ASSERT_EQ(::symlink(clip_.c_str(), temp_.path("soft.raw").c_str()), 0);
        ASSERT_EQ(::mkfifo(temp_.path("pipe").c_str(), 0600), 0);
        std::filesystem::create_directory(temp_.path("sub"));
    }
    testsupport::TempDir temp_;
    std::string clip_;
    std::string other_;
};

struct Case {
    std::string speaker;
    std::vector<std::string> com;
    host::ProgramFiles program;
    std::string refused_by;  // empty when the run may go ahead
};

TEST_F(SettingFiles, AWrittenFileMustBeNoOtherUsesFile) {
    const auto at = [&](const std::string& name) { return temp_.path(name); };
    const host::ProgramFile play{"the clip to play", clip_, false};
    const auto recording = [&](const std::string& name) {
        return host::ProgramFile{"the recording", at(name), true};
    };
    const std::vector<Case> cases{
        {"wav:" + at("hard.raw"), {}, {play}, "PCSIM_SPEAKER: "},
        {"wav:" + at("soft.raw"), {}, {play}, "PCSIM_SPEAKER: "},
        {"wav:" + at("sub/../clip.raw"), {}, {play}, "PCSIM_SPEAKER: "},
        {"wav:" + at("out.wav"), {"wav:" + at("sub/../out.wav")}, {}, "PCSIM_SPEAKER: "},
        {"wav:" + at("new.raw"), {}, {recording("sub/../new.raw")}, "PCSIM_SPEAKER: "},
        {"null", {"none", "wav:" + at("soft.raw")}, {recording("clip.raw")}, "the recording "},
        // Files only read may be the same, a speaker file of its own is no conflict, and a device
        // such as /dev/null may serve every use.
        {"wav:" + at("out.wav"), {"wav:" + clip_, "wav:" + at("hard.raw")}, {play}, ""},
        {"null", {}, {recording("new.raw")}, ""},
        {"auto", {"wav:" + other_}, {play}, ""},
        {"wav:/dev/null", {"wav:/dev/null"}, {{"the recording", "/dev/null", true}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speaker + " " + (c.com.empty() ? "" : c.com.back()));
        host::Settings settings;
        settings.speaker = c.speaker;
        for (std::size_t port = 0; port < c.com.size(); ++port)
            settings.com_ports[port] = c.com[port];
        const auto allowed = host::check_setting_files(settings, c.program);
        EXPECT_EQ(allowed.has_value(), c.refused_by.empty()) << (allowed ? "" : allowed.error());
        if (c.refused_by.empty() || allowed) continue;
        const std::string& error = allowed.error();
        EXPECT_EQ(error.rfind(c.refused_by, 0), 0u) << error;
        EXPECT_NE(error.find("is the same file as"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(at("out.wav")));  // nothing was opened or created
}

TEST_F(SettingFiles, ANamedPipeIsNoSoundFile) {
    for (const auto& [speaker, com1, variable] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"wav:" + temp_.path("pipe"), "none", "PCSIM_SPEAKER: "},
             {"null", "wav:" + temp_.path("pipe"), "PCSIM_COM1: "}}) {
        host::Settings settings;
        settings.speaker = speaker;
        settings.com_ports[0] = com1;
        const auto allowed = host::check_setting_files(settings, {});
        ASSERT_FALSE(allowed);
        const std::string& error = allowed.error();
        EXPECT_EQ(error.rfind(variable, 0), 0u) << error;
        EXPECT_NE(error.find("named pipe"), std::string::npos) << error;
    }
}

}  // namespace
