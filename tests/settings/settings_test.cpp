// Reading the machine's wiring from the environment.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/settings/quoted_value.h"
#include "host/settings/settings.h"

namespace {

// The returned lookup owns its own copy of the map, so it stays valid after the temporary map
// passed by a test is gone. A name that is not in the map gives nullopt, while one mapped to ""
// gives a present but empty string; the tests below use both cases.
host::Environment environment_of(std::map<std::string, std::string> values) {
    return [values](std::string_view name) -> std::optional<std::string> {
        // The map's default ordering finds only by std::string, so the view is turned into one
        // first.
        auto found = values.find(std::string(name));
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

TEST(Settings, DefaultsWhenNothingIsSet) {
    const auto settings = host::read_settings(environment_of({}));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->speaker, "auto");
    EXPECT_EQ(settings->processor, pcsim::ProcessorClass::i80286);
    // 600 is the default and also the highest value accepted: 601 is refused below.
    EXPECT_EQ(settings->free_kb, 600u);
    for (const auto& port : settings->com_ports) EXPECT_TRUE(port.empty());
}

TEST(Settings, TakesEveryVariable) {
    const auto settings = host::read_settings(environment_of({{"PCSIM_SPEAKER", "wav:/tmp/x.wav"},
                                                              {"PCSIM_COM2", "/dev/ttyUSB0"},
                                                              {"PCSIM_CPU", "8086"},
                                                              {"PCSIM_FREE_KB", "32"}}));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->speaker, "wav:/tmp/x.wav");
    // The ports count from 0 here, so COM2 is at index 1.
    EXPECT_EQ(settings->com_ports[1], "/dev/ttyUSB0");
    EXPECT_EQ(settings->processor, pcsim::ProcessorClass::i8086);
    EXPECT_EQ(settings->free_kb, 32u);
}

// Each bad value is the only variable set, so the error can only come from it and has to name it.
// The values with a leading space or plus sign, or a trailing "k", show that a number is neither
// trimmed nor read in part.
TEST(Settings, RefusesValuesItCannotHonour) {
    const std::vector<std::pair<std::string, std::string>> bad{
        {"PCSIM_CPU", "386"},     {"PCSIM_CPU", " 286"},    {"PCSIM_FREE_KB", "lots"},
        {"PCSIM_FREE_KB", "-1"},  {"PCSIM_FREE_KB", "601"}, {"PCSIM_FREE_KB", "32k"},
        {"PCSIM_FREE_KB", "+32"}, {"PCSIM_FREE_KB", " 32"}};
    for (const auto& [name, value] : bad) {
        const auto settings = host::read_settings(environment_of({{name, value}}));
        // The assertion leaves the test at the first value wrongly accepted, before error() is
        // read from a result that holds settings.
        ASSERT_FALSE(settings) << name << "=" << value;
        EXPECT_NE(settings.error().find(name), std::string::npos) << settings.error();
    }
}

// Unlike the test with nothing set, the lookup here finds every variable and returns an empty
// string for it.
TEST(Settings, AnEmptyValueMeansTheDefaultForEveryVariable) {
    std::map<std::string, std::string> empty;
    for (const char* name : {"PCSIM_SPEAKER", "PCSIM_COM1", "PCSIM_COM2", "PCSIM_COM3",
                             "PCSIM_COM4", "PCSIM_CPU", "PCSIM_FREE_KB"}) {
        empty[name] = "";
    }
    const auto settings = host::read_settings(environment_of(empty));
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->speaker, "auto");
    EXPECT_EQ(settings->processor, pcsim::ProcessorClass::i80286);
    EXPECT_EQ(settings->free_kb, 600u);
    for (const auto& port : settings->com_ports) EXPECT_TRUE(port.empty());
}

TEST(Settings, MessagesShowTheValueEscapedOnOneLine) {
    const auto settings = host::read_settings(environment_of({{"PCSIM_CPU", "2\n86\x1b[2J"}}));
    ASSERT_FALSE(settings);
    // The newline becomes \n and the escape byte \x1B in upper-case hex; the printable "[2J" after
    // it stays as it is.
    EXPECT_EQ(settings.error(), "PCSIM_CPU must be 286 or 8086, not \"2\\n86\\x1B[2J\"");
}

TEST(QuotedValue, EscapesWhatATerminalWouldActOnAndNothingElse) {
    // The explicit length of 10 in the NUL case keeps the bytes after the NUL, where a plain
    // literal would end at "nul". Well-formed characters of two, three and four bytes pass
    // unchanged, while malformed ones are escaped byte by byte.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "\"\""},
        {"/tmp/a b.wav", "\"/tmp/a b.wav\""},
        {"say \"hi\"\\now", "\"say \\\"hi\\\"\\\\now\""},
        {"line\nbreak\r\ttab", "\"line\\nbreak\\r\\ttab\""},
        {std::string("nul\0bell\a\x7f", 10), "\"nul\\x00bell\\x07\\x7F\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa4",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa4\""},
        // A C1 control (U+009B is a CSI to some terminals), a stray continuation byte, a cut
        // sequence, an overlong form and a surrogate are bytes, not characters.
        {"\xc2\x9b", "\"\\xC2\\x9B\""},
        {"\x80", "\"\\x80\""},
        {"ab\xe2\x82", "\"ab\\xE2\\x82\""},
        {"\xc0\xaf", "\"\\xC0\\xAF\""},
        {"\xed\xa0\x80", "\"\\xED\\xA0\\x80\""},
    };
    for (const auto& [value, shown] : cases) EXPECT_EQ(host::quote_value(value), shown) << shown;
}

}  // namespace
