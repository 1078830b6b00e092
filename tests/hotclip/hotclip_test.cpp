// hotclip on the manual clock: installation and what stays resident, the edge rule on the left
// Shift bit, the status test before each start, the chain to the earlier hook, and the sound of
// one playback.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/playback_driver.h"
#include "pcsim/keyboard.h"
#include "tests/hotclip/hotclip_test_support.h"
#include "tools/hotclip/builtin_clip.h"

namespace {

using hotclip_test::InstalledHotClip;
using tools::hotclip_image::clip_bytes;

// System ticks that one playback of the clip lasts: 45,576 sample ticks, 910 to a system tick.
constexpr int clip_user_ticks = 45'576 / 910 + 1;

TEST(HotClipInstall, StaysResidentWithThePrefixAndTheImageBelowTheStack) {
    InstalledHotClip resident;
    EXPECT_EQ(resident.status, 0);
    EXPECT_EQ(resident.error_output, "");
    EXPECT_EQ(resident.machine.dos().resident_paragraphs(), 455u);
    // The stack was given back with everything else above the resident part.
    EXPECT_EQ(resident.machine.dos().largest_free_paragraphs(),
              pcsim::Dos::max_free_kb * 64u - 455u);
    pcsim::Dos& dos = resident.machine.dos();
    EXPECT_EQ(dos.get_vector(0x1C), resident.hotclip->hook_handler());
    EXPECT_EQ(resident.hotclip->saved_user_tick_vector(), resident.earlier_hook->handler);
    EXPECT_EQ(dos.get_vector(0x08), resident.hotclip->driver().tick_handler());
    EXPECT_FALSE(resident.playing());
    // The clip sits at offset 0 of its own segment, after the prefix and the code.
    const pcsim::FarPtr clip = resident.hotclip->clip_address();
    EXPECT_EQ(clip.offset, 0);
    EXPECT_EQ(clip.segment, resident.hotclip->psp_segment() + 16 + 69);
    EXPECT_EQ(
        drivers_test::read_region(resident.machine, clip, 0, clip_bytes),
        std::vector<std::uint8_t>(tools::builtin_clip().begin(), tools::builtin_clip().end()));
}

TEST(HotClipInstall, RefusesAnOldProcessorWithAMessageAndLeavesNothingHooked) {
    InstalledHotClip refused({pcsim::ProcessorClass::i8086, 600});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.error_output.find("80286"), std::string::npos) << refused.error_output;
    EXPECT_EQ(refused.machine.dos().resident_paragraphs(), 0u);
    EXPECT_EQ(refused.machine.dos().get_vector(0x1C), refused.earlier_hook->handler);
    EXPECT_EQ(refused.machine.dos().get_vector(0x08), refused.machine.bios().timer_handler());
    refused.press();
    refused.user_ticks(3);
    EXPECT_FALSE(refused.playing());
    EXPECT_TRUE(refused.machine.faults().empty());
}

TEST(HotClipInstall, RefusesWhenTheImageDoesNotFitInMemory) {
    InstalledHotClip refused({pcsim::ProcessorClass::i80286, 7});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.error_output.find("memory"), std::string::npos) << refused.error_output;
    EXPECT_EQ(refused.machine.dos().get_vector(0x1C), refused.earlier_hook->handler);
}

TEST(HotClipInstall, GoingAwayPutsTheVectorsBack) {
    InstalledHotClip resident;
    resident.press();
    resident.user_ticks(1);
    ASSERT_TRUE(resident.playing());
    resident.hotclip.reset();
    EXPECT_EQ(resident.machine.dos().get_vector(0x1C), resident.earlier_hook->handler);
    EXPECT_EQ(resident.machine.dos().get_vector(0x08), resident.machine.bios().timer_handler());
    EXPECT_EQ(resident.machine.timer().divisor(), pcsim::Pit::standard_divisor);
}

TEST(ShiftHook, ShiftHeldAtInstallationPlaysOnTheFirstUserTick) {
    InstalledHotClip resident({}, true);
    EXPECT_FALSE(resident.playing());
    resident.user_ticks(1);
    EXPECT_TRUE(resident.playing());
}

TEST(ShiftHook, HoldingTheKeyPlaysOncePerPress) {
    InstalledHotClip resident;
    resident.press();
    resident.user_ticks(3 * clip_user_ticks);
    EXPECT_FALSE(resident.playing());
    EXPECT_EQ(resident.earlier_hook->playback_seen_at.size(), 1u);
}

TEST(ShiftHook, APressDuringTheClipIsForgottenAndOneAfterItPlaysFromTheFirstByte) {
    InstalledHotClip resident;
    resident.press();
    resident.user_ticks(1);
    resident.release();
    resident.user_ticks(10);
    ASSERT_TRUE(resident.playing());
    resident.press();
    resident.user_ticks(2);
    resident.release();
    resident.user_ticks(2 * clip_user_ticks);
    EXPECT_FALSE(resident.playing());
    EXPECT_EQ(resident.earlier_hook->playback_seen_at.size(), 1u);

    resident.press();
    resident.user_ticks(1);
    ASSERT_TRUE(resident.playing());
    std::uint32_t played = 0;
    std::uint32_t position = 0;
    resident.hotclip->driver().play_status(played, position);
    EXPECT_EQ(played, 0u);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(resident.earlier_hook->playback_seen_at.size(), 2u);
}

// Key changes that the hook must not take for a press of the left Shift key.
TEST(ShiftHook, OnlyALeftShiftPressSeenAtATickStartsTheClip) {
    struct Case {
        const char* what;
        void (*act)(InstalledHotClip&);
    };
    const Case cases[] = {
        {"right Shift alone",
         [](InstalledHotClip& r) {
             r.machine.keyboard().set_shift_state(
                 static_cast<std::uint8_t>(pcsim::ShiftBit::right_shift));
             r.user_ticks(3);
         }},
        {"a press and release between two ticks",
         [](InstalledHotClip& r) {
             r.press();
             r.machine.manual_clock().advance(30'000);  // about 25 ms, short of the next tick
             r.release();
             r.user_ticks(3);
         }},
        {"Ctrl and Alt",
         [](InstalledHotClip& r) {
             r.machine.keyboard().set_shift_state(static_cast<std::uint8_t>(pcsim::ShiftBit::ctrl) |
                                                  static_cast<std::uint8_t>(pcsim::ShiftBit::alt));
             r.user_ticks(3);
         }},
    };
    for (const Case& c : cases) {
        InstalledHotClip resident;
        resident.user_ticks(1);
        c.act(resident);
        EXPECT_FALSE(resident.playing()) << c.what;
        EXPECT_TRUE(resident.earlier_hook->playback_seen_at.empty()) << c.what;
    }
}

TEST(ShiftHook, TheEarlierHookRunsOnEveryTickAfterTheShiftHook) {
    InstalledHotClip resident;
    resident.user_ticks(5);
    resident.press();
    resident.user_ticks(1);
    const pcsim::Clocks pressed_at = resident.machine.now();
    resident.user_ticks(clip_user_ticks + 5);
    // Every system tick reached the earlier hook, while idle and while the clip played.
    EXPECT_EQ(resident.earlier_hook->calls.load(),
              static_cast<int>(resident.machine.bios().tick_count()));
    // On the tick of the press the clip had already started when the earlier hook ran.
    ASSERT_EQ(resident.earlier_hook->playback_seen_at.size(), 1u);
    EXPECT_EQ(resident.earlier_hook->playback_seen_at.front(), pressed_at);
}

TEST(ShiftHook, OnePlaybackPutsTheBuiltInClipOnTheSpeakerBitForBit) {
    InstalledHotClip resident;
    resident.press();
    resident.user_ticks(1);
    const pcsim::Clocks started_at = resident.earlier_hook->playback_seen_at.at(0);
    resident.user_ticks(clip_user_ticks + 2);
    ASSERT_FALSE(resident.playing());
    const auto clip = tools::builtin_clip();
    const std::vector<std::uint8_t> bytes(clip.begin(), clip.end());
    constexpr pcsim::Clocks sample_period = 72;
    EXPECT_EQ(resident.speaker.samples(started_at + sample_period, sample_period, bytes.size() * 8),
              drivers_test::samples_of(bytes));
    // The run ended on the standard rate with nothing left over.
    EXPECT_EQ(resident.machine.timer().divisor(), pcsim::Pit::standard_divisor);
    EXPECT_TRUE(resident.machine.faults().empty());
}

}  // namespace
