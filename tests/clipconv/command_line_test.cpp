// clipconv's command line: the directions, their options in every spelling, and what is
// refused; --help and --version.
#include "tools/clipconv/command_line.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/clipconv/clipconv_fixture.h"

namespace {

using clipconv::Direction;
using clipconv::parse_command_line;

// The words are taken by value because the program's name has to go in front of them: the parser
// is handed the list as main would see it, so the cases can leave that first word out.
base::Expected<clipconv::Command> parse(std::vector<std::string> words) {
    words.insert(words.begin(), "clipconv");
    return parse_command_line(words);
}

TEST(ClipconvCommandLine, OptionsInEverySpellingAndPlace) {
    // Both ways of giving a value are mixed here, as the next word (--gain 6) and after an equals
    // sign (--gate=-40), with options before, between and after the two files. The files are
    // therefore told apart by their order among the words that are not options.
    const auto import = parse({"import", "--gain", "6", "in.wav", "--plain", "out.raw",
                               "--gate=-40", "--start=1.5", "--length", "2"});
    ASSERT_TRUE(import) << import.error();
    EXPECT_EQ(import->direction, Direction::import_audio);
    EXPECT_EQ(import->input, "in.wav");
    EXPECT_EQ(import->output, "out.raw");
    EXPECT_TRUE(import->import_options.front_end.plain);
    // Exact comparison is sound for these doubles: -40, 6, 1.5 and 2 have exact binary forms, so
    // no tolerance is needed.
    EXPECT_EQ(import->import_options.front_end.gate_dbfs, -40.0);
    EXPECT_EQ(import->import_options.gain_db, 6.0);
    EXPECT_EQ(import->import_options.start_seconds, 1.5);
    EXPECT_EQ(import->import_options.length_seconds, 2.0);

    const auto defaults = parse({"import", "in.wav", "out.raw"});
    ASSERT_TRUE(defaults) << defaults.error();
    EXPECT_FALSE(defaults->import_options.front_end.plain);
    EXPECT_EQ(defaults->import_options.front_end.gate_dbfs,
              host::FrontEndOptions::default_gate_dbfs);
    EXPECT_FALSE(defaults->import_options.length_seconds.has_value());

    // "off" is stored as minus infinity rather than as a separate flag. No finite level in
    // decibels lies below it, so code comparing a level with the threshold needs no special case.
    const auto gate_off = parse({"import", "--gate", "off", "a", "b"});
    ASSERT_TRUE(gate_off) << gate_off.error();
    EXPECT_EQ(gate_off->import_options.front_end.gate_dbfs,
              -std::numeric_limits<double>::infinity());

    // One --front-end word carries several settings as name=value pairs with commas between them.
    // It comes after --plain on purpose, to show that reading the pairs does not reset what an
    // earlier option put into the same structure.
    const auto encoded = parse({"import", "--encoder", "trellis", "--trellis-depth=12", "a", "b",
                                "--plain", "--front-end", "zero=300,order=2,hysteresis=-50"});
    ASSERT_TRUE(encoded) << encoded.error();
    EXPECT_EQ(encoded->import_options.encoder, clipconv::Encoder::trellis);
    EXPECT_EQ(encoded->import_options.trellis_depth, 12);
    EXPECT_EQ(encoded->import_options.front_end.zero_hz, 300.0);
    EXPECT_EQ(encoded->import_options.front_end.order, 2);
    EXPECT_EQ(encoded->import_options.front_end.hysteresis_dbfs, -50.0);
    EXPECT_TRUE(encoded->import_options.front_end.plain);  // kept: the options add to it
    EXPECT_FALSE(defaults->import_options.encoder.has_value());

    // --integrate takes no value, so the word after it, c.raw, has to be read as the input file
    // and not swallowed by the option.
    const auto exporting = parse({"export", "--integrate", "c.raw", "--rate=22050", "d.flac"});
    ASSERT_TRUE(exporting) << exporting.error();
    EXPECT_EQ(exporting->direction, Direction::export_audio);
    EXPECT_EQ(exporting->input, "c.raw");
    EXPECT_EQ(exporting->output, "d.flac");
    EXPECT_EQ(exporting->export_options.rate_hz, 22'050);
    EXPECT_TRUE(exporting->export_options.integrate);

    // After "--" a name that starts with a dash is a file.
    const auto dashed = parse({"export", "--", "-clip.raw", "--rate"});
    ASSERT_TRUE(dashed) << dashed.error();
    EXPECT_EQ(dashed->input, "-clip.raw");
    EXPECT_EQ(dashed->output, "--rate");
}

TEST(ClipconvCommandLine, WhatIsRefused) {
    // The words leave out the program's name. The text in said is a fragment that must occur
    // somewhere in the message, so a short one such as "--gain needs" leaves the rest of the
    // wording free.
    struct Case {
        std::vector<std::string> words;
        std::string said;
    };
    const Case cases[] = {
        {{}, "say import or export"},
        {{"convert", "a", "b"}, "unknown command \"convert\""},
        // What a terminal would act on is shown escaped, and the message stays one line.
        {{"convert\x1b[2J", "a", "b"}, "unknown command \"convert\\x1B[2J\""},
        {{"import", "a"}, "import needs two files, AUDIO and CLIP"},
        {{"export", "a", "b", "c"}, "export needs two files, CLIP and AUDIO"},
        {{"import", "--rate", "8000", "a", "b"}, "unknown option for import: --rate"},
        {{"export", "--plain", "a", "b"}, "unknown option for export: --plain"},
        {{"import", "--loud", "a", "b"}, "unknown option for import: --loud"},
        {{"import", "a", "b", "--gain"}, "--gain needs a number of decibels"},
        {{"import", "--gain=loud", "a", "b"},
         "--gain needs a number of decibels from -100 to 100, not \"loud\""},
        {{"import", "--gain=lo\nud", "a", "b"}, "not \"lo\\nud\""},
        {{"import", "--gain", "200", "a", "b"}, "--gain needs"},
        {{"import", "--gate", "6", "a", "b"}, "--gate needs a level in decibels of at most 0"},
        {{"import", "--start", "-1", "a", "b"}, "--start needs a number of seconds"},
        {{"import", "--length", "nan", "a", "b"}, "--length needs"},
        {{"import", "--plain=yes", "a", "b"}, "--plain takes no value"},
        {{"import", "--encoder", "sigma", "a", "b"},
         "--encoder needs comparator, feedback1, feedback2 or trellis, not \"sigma\""},
        {{"import", "--trellis-depth", "3", "a", "b"}, "--trellis-depth needs a whole number"},
        {{"import", "--trellis-depth", "17", "a", "b"}, "--trellis-depth needs"},
        {{"import", "--trellis-depth", "8.5", "a", "b"}, "--trellis-depth needs"},
        {{"import", "--front-end", "zero=2000", "a", "b"}, "--front-end needs"},
        {{"import", "--front-end", "plain,", "a", "b"}, "--front-end needs"},
        {{"export", "--encoder", "trellis", "a", "b"}, "unknown option for export: --encoder"},
        {{"export", "--rate", "44100.5", "a", "b"}, "--rate needs a whole number of hertz"},
        {{"export", "--rate", "100", "a", "b"}, "--rate needs"},
    };
    // Every case goes through the parser alone and then through the whole program, which ties the
    // message the parser returns to what the user sees.
    for (const Case& c : cases) {
        const auto parsed = parse(c.words);
        // The error is read below, so a case that parses after all ends the test here; the
        // fragment names the case that did it.
        ASSERT_FALSE(parsed) << c.said;
        const std::string& error = parsed.error();
        EXPECT_NE(error.find(c.said), std::string::npos) << "got: " << error;
        // The case with a line break inside its value depends on this: echoed raw, "lo\nud" would
        // split the message over two lines.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        const auto outcome = clipconv_test::run_clipconv(c.words);
        EXPECT_EQ(outcome.status, 1) << c.said;
        // The whole of the error output is compared, so a second line or a usage text after the
        // message would fail. Standard output must stay empty, since scripts may read it.
        EXPECT_EQ(outcome.err, "clipconv: " + error + "\n");
        EXPECT_EQ(outcome.out, "");
    }
}

TEST(ClipconvCommandLine, HelpAndVersion) {
    const auto help = clipconv_test::run_clipconv({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match at index 0 alone, which makes it a test for how the text
    // starts.
    EXPECT_EQ(help.out.rfind("Usage: clipconv import [OPTIONS] AUDIO CLIP\n", 0), 0u) << help.out;
    for (const char* option :
         {"--plain", "--gate", "--front-end", "--encoder", "--trellis-depth", "--gain", "--start",
          "--length", "--rate", "--integrate", "export CLIP AUDIO", "man clipconv"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.err, "");
    const auto version = clipconv_test::run_clipconv({"--version"});
    EXPECT_EQ(version.status, 0);
    // The text after the closing space is left open, so a new version number does not break the
    // test.
    EXPECT_EQ(version.out.rfind("clipconv (Kestrune kit) ", 0), 0u) << version.out;
}

}  // namespace
