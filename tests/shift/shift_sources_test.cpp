// The left Shift sources of PCSIM_SHIFT: the file source read afresh at every look, the
// setting's errors, the keyboards of an input folder, and a virtual keyboard through uinput
// where the machine has one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/shift/input_devices_shift_source.h"
#include "host/shift/shift_sources.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Drives the left Shift sources from outside, by rewriting a file or by pressing keys on a
// keyboard made through uinput, and compares left_shift_down() with what was done. The stream here
// is a temporary that closes at the end of the statement, so the new text is in the file before
// the next look. File changes are checked at once, while key changes are polled for up to ten
// seconds. The keyboard tests skip themselves where /dev/uinput cannot be written.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(FileShiftSource, DownWhileTheFirstByteIsOneAndUpWhateverElseTheFileHolds) {
    testsupport::TempDir temp;
    const std::string path = temp.path("shift");
    write_text(path, "0");
    const auto opened = host::open_shift_source("file:" + path);
    ASSERT_TRUE(opened) << opened.error();
    const auto& source = *opened;
    const std::pair<const char*, bool> contents[] = {
        {"1", true}, {"0", false}, {"1\n", true}, {"", false}, {"01", false}, {"x", false},
    };
    for (const auto& [text, down] : contents) {
        write_text(path, text);
        EXPECT_EQ(source->left_shift_down(), down) << '"' << text << '"';
    }
    write_text(path, "1");
    fs::remove(path);
    EXPECT_FALSE(source->left_shift_down()) << "a file that went counts as up";
    write_text(path, "1");
    EXPECT_TRUE(source->left_shift_down()) << "and a new one is read again";
}

TEST(FileShiftSource, ARelativePathKeepsWorkingFromAnotherFolder) {
    testsupport::TempDir temp;
    const fs::path before = fs::current_path();
    fs::current_path(temp.root());
    write_text("shift", "1");
    const auto opened = host::open_shift_source("file:shift");
    fs::current_path("/");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_TRUE((*opened)->left_shift_down());
    fs::current_path(before);
}

TEST(ShiftSetting, ValuesThatCannotBeHonouredSayWhy) {
    testsupport::TempDir temp;
    const std::pair<std::string, const char*> cases[] = {
        {"", "unknown left Shift setting"},
        {"left", "unknown left Shift setting \"left\" (expected auto, evdev:PATH or file:PATH)"},
        {"file:", "needs a file name"},
        {"file:" + temp.path("missing"), "No such file or directory"},
        {"file:" + temp.root().string(), "Is a directory"},
        {"evdev:", "needs a device path"},
        {"evdev:" + temp.path("missing"), "No such file or directory"},
        {"evdev:/dev/null", "is not an input device"},
    };
    for (const auto& [setting, message] : cases) {
        const auto opened = host::open_shift_source(setting);
        ASSERT_FALSE(opened) << setting;
        EXPECT_NE(opened.error().find(message), std::string::npos)
            << setting << ": " << opened.error();
    }
}

TEST(InputDevicesShiftSource, AFolderWithoutKeyboardsIsReported) {
    testsupport::TempDir temp;
    write_text(temp.path("event0"), "not a device");
    const auto opened = host::InputDevicesShiftSource::open(temp.root().string());
    ASSERT_FALSE(opened);
    const auto& [message, access_denied] = opened.error();
    EXPECT_FALSE(access_denied);
    EXPECT_NE(message.find("no keyboard found under \"" + temp.root().string() + "\""),
              std::string::npos)
        << message;
}

// A keyboard made through uinput, as the kernel shows a plugged-in one.
class VirtualKeyboard {
  public:
    VirtualKeyboard() {
        libevdev* device = libevdev_new();
        libevdev_set_name(device, "kestrune test keyboard");
        libevdev_enable_event_type(device, EV_KEY);
        // Key codes have to be enabled before the device is made, since the kernel drops events
        // for codes a device did not declare.
        for (unsigned key : {KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_A})
            libevdev_enable_event_code(device, EV_KEY, key, nullptr);
        // In managed mode libevdev opens /dev/uinput itself and closes it again when the device is
        // destroyed.
        const int result =
            libevdev_uinput_create_from_device(device, LIBEVDEV_UINPUT_OPEN_MANAGED, &uinput_);
        // The description is needed only while the device is being made, so it is freed whether or
        // not that worked.
        libevdev_free(device);
        // A constructor cannot return a failure, so a null pointer records it for made() and the
        // destructor.
        if (result < 0) uinput_ = nullptr;
    }
    ~VirtualKeyboard() {
        if (uinput_ != nullptr) libevdev_uinput_destroy(uinput_);
    }
    // A copy would destroy the same uinput device a second time.
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    // The null test comes first because devnode() passes the pointer on unchecked. Call devnode()
    // and key() only after made() has said true.
    bool made() const { return uinput_ != nullptr && devnode() != nullptr; }
    const char* devnode() const { return libevdev_uinput_get_devnode(uinput_); }
    void key(unsigned code, bool down) {
        libevdev_uinput_write_event(uinput_, EV_KEY, code, down ? 1 : 0);
        // The report event closes the group; without it, readers would not be given the key change
        // as complete.
        libevdev_uinput_write_event(uinput_, EV_SYN, SYN_REPORT, 0);
    }

  private:
    libevdev_uinput* uinput_ = nullptr;
};

// The device node appears, and is readable, a moment after the device is made.
bool wait_for_node(const char* path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::access(path, R_OK) != 0) {
        // The deadline is looked at only after a failed try, so even a slow machine gets at least
        // one.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The source sees a key change a moment after it is written: the kernel delivers it.
bool becomes(pcsim::ShiftKeySource& source, bool down) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // True means the state was seen once, not that it lasts. A state that already holds returns at
    // once.
    while (source.left_shift_down() != down) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(EvdevShiftSource, FollowsTheLeftShiftKeyOfAVirtualKeyboardAndIgnoresTheRightOne) {
    if (::access("/dev/uinput", W_OK) != 0)
        GTEST_SKIP() << "/dev/uinput is missing or not writable here: no virtual keyboard";
    VirtualKeyboard keyboard;
    ASSERT_TRUE(keyboard.made()) << "uinput refused to make a keyboard";
    ASSERT_TRUE(wait_for_node(keyboard.devnode()));
    const auto opened = host::open_shift_source(std::string("evdev:") + keyboard.devnode());
    ASSERT_TRUE(opened) << opened.error();
    const auto& source = *opened;
    EXPECT_FALSE(source->left_shift_down());
    keyboard.key(KEY_LEFTSHIFT, true);
    EXPECT_TRUE(becomes(*source, true));
    keyboard.key(KEY_LEFTSHIFT, false);
    EXPECT_TRUE(becomes(*source, false));
    keyboard.key(KEY_RIGHTSHIFT, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(source->left_shift_down());
    keyboard.key(KEY_RIGHTSHIFT, false);
}

TEST(InputDevicesShiftSource, PicksUpAKeyboardPluggedInLater) {
    if (::access("/dev/uinput", W_OK) != 0)
        GTEST_SKIP() << "/dev/uinput is missing or not writable here: no virtual keyboard";
    VirtualKeyboard first;
    ASSERT_TRUE(first.made() && wait_for_node(first.devnode()));
    const auto opened = host::InputDevicesShiftSource::open("/dev/input");
    ASSERT_TRUE(opened) << opened.error().message;
    const auto& source = *opened;
    const std::size_t before = source->keyboard_count();

    VirtualKeyboard later;
    ASSERT_TRUE(later.made() && wait_for_node(later.devnode()));
    later.key(KEY_LEFTSHIFT, true);
    EXPECT_TRUE(becomes(*source, true));
    EXPECT_GT(source->keyboard_count(), before);
    later.key(KEY_LEFTSHIFT, false);
    EXPECT_TRUE(becomes(*source, false));
}

}  // namespace
