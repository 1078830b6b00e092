// What DOS tells of a name: its attributes (a folder or a file, read-only or not) and its true
// name, the same for every name of one file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "pcsim/machine.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace attribute = pcsim::file_attribute;

TEST(DosNames, AttributesTellAFolderFromAFileAndAMissingName) {
    testsupport::TempDir dir;
    const std::string file = dir.write_file("clip.raw", std::vector<std::uint8_t>(3, 1));
    const std::string locked = dir.write_file("locked.raw", std::vector<std::uint8_t>(3, 1));
    ::chmod(locked.c_str(), 0444);
    fs::create_directory(dir.path("folder"));
    pcsim::Machine machine;
    pcsim::Dos& dos = machine.dos();

    EXPECT_EQ(dos.attributes(file).value, attribute::archive);
    EXPECT_EQ(dos.attributes(dir.path("folder")).value & attribute::directory,
              attribute::directory);
    EXPECT_EQ(dos.attributes(dir.path("folder") + "/").value & attribute::directory,
              attribute::directory);
    // Root may write anything: the read-only bit then stays clear, as the open would succeed.
    if (::geteuid() != 0) {
        EXPECT_EQ(dos.attributes(locked).value, attribute::archive | attribute::read_only);
    }
    EXPECT_EQ(dos.attributes(dir.path("missing.raw")).error, pcsim::DosError::file_not_found);
}

TEST(DosNames, EveryNameOfOneFileHasOneTrueName) {
    testsupport::TempDir dir;
    const std::string file = dir.write_file("clip.raw", std::vector<std::uint8_t>(3, 1));
    fs::create_symlink("clip.raw", dir.path("link.raw"));
    fs::create_directory(dir.path("sub"));
    pcsim::Machine machine;
    pcsim::Dos& dos = machine.dos();

    const std::string truth = fs::canonical(file).string();
    EXPECT_EQ(dos.true_name(file), truth);
    EXPECT_EQ(dos.true_name(dir.path("link.raw")), truth);
    EXPECT_EQ(dos.true_name(dir.path("sub/../clip.raw")), truth);
    // Not there yet: its folder's true name and its own name.
    EXPECT_EQ(dos.true_name(dir.path("sub/../new.raw")),
              (fs::canonical(dir.root()) / "new.raw").string());
    EXPECT_EQ(dos.true_name("no-such-folder/new.raw"), "no-such-folder/new.raw");
}

}  // namespace
