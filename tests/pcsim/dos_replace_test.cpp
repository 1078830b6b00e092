// The DOS services for replacing a file whole: the new file beside the old one and when it is
// refused, commit, rename over the old name, and delete.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "pcsim/machine.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string write_text(const testsupport::TempDir& dir, const std::string& name,
                       const std::string& text) {
    return dir.write_file(
        name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(DosReplace, ANewFileBesideTheRealOneTakesItsPlaceOnlyWhenRenamed) {
    testsupport::TempDir dir;
    const std::string old = write_text(dir, "old.raw", "old bytes");
    ::chmod(old.c_str(), 0604);
    fs::create_symlink("old.raw", dir.path("link.raw"));
    pcsim::Machine machine;
    pcsim::Dos& dos = machine.dos();

    const std::optional<pcsim::Replacement> replacement =
        dos.create_replacement(dir.path("link.raw")).replacement;
    ASSERT_TRUE(replacement);
    EXPECT_EQ(fs::path(replacement->target_path), fs::canonical(old));
    EXPECT_EQ(fs::path(replacement->new_path).parent_path(), fs::canonical(dir.root()));
    EXPECT_EQ(fs::status(replacement->new_path).permissions(), fs::status(old).permissions());
    const std::string text = "new bytes, more of them";
    EXPECT_EQ(
        dos.write_bytes(replacement->handle,
                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
            .value,
        text.size());
    EXPECT_TRUE(dos.commit(replacement->handle).ok());
    EXPECT_TRUE(dos.close(replacement->handle).ok());
    EXPECT_EQ(contents(old), "old bytes");  // untouched until the rename

    EXPECT_TRUE(dos.rename(replacement->new_path, replacement->target_path).ok());
    EXPECT_EQ(contents(old), text);
    EXPECT_TRUE(fs::is_symlink(dir.path("link.raw")));
    EXPECT_FALSE(fs::exists(replacement->new_path));
}

TEST(DosReplace, RefusedWhereTheFileCannotBeReplacedWhole) {
    testsupport::TempDir dir;
    const std::string linked = write_text(dir, "linked.raw", "x");
    fs::create_hard_link(linked, dir.path("other-name.raw"));
    fs::create_directory(dir.path("folder"));
    pcsim::Machine machine;
    for (const std::string& path : {dir.path("missing.raw"), linked, dir.path("folder"),
                                    std::string("/dev/null"), std::string("")}) {
        const pcsim::ReplacementOutcome outcome = machine.dos().create_replacement(path);
        EXPECT_FALSE(outcome.replacement) << path;
        EXPECT_FALSE(outcome.disk_full) << path;
    }
    // Nothing was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.root()), fs::directory_iterator()), 3);
}

TEST(DosReplace, RemoveDeletesAndReportsAMissingFile) {
    testsupport::TempDir dir;
    const std::string path = write_text(dir, "gone.raw", "x");
    pcsim::Machine machine;
    EXPECT_TRUE(machine.dos().remove(path).ok());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(machine.dos().remove(path).error, pcsim::DosError::file_not_found);
    EXPECT_EQ(machine.dos().commit(17).error, pcsim::DosError::invalid_handle);
    EXPECT_FALSE(machine.dos().rename(path, dir.path("other")).ok());
}

}  // namespace
