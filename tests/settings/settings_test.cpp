// Reading the machine's wiring from the environment.
#include <gtest/gtest.h>

#include <map>

#include "host/settings/settings.h"

namespace {

host::Environment environment_of(std::map<std::string, std::string> values) {
    return [values](std::string_view name) -> std::optional<std::string> {
        auto found = values.find(std::string(name));
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

TEST(Settings, DefaultsWhenNothingIsSet) {
    std::string error;
    const auto settings = host::read_settings(environment_of({}), error);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->speaker, "auto");
    EXPECT_EQ(settings->processor, pcsim::ProcessorClass::i80286);
    EXPECT_EQ(settings->free_kb, 600u);
    for (const auto& port : settings->com_ports) EXPECT_TRUE(port.empty());
}

TEST(Settings, TakesEveryVariable) {
    std::string error;
    const auto settings = host::read_settings(environment_of({{"PCSIM_SPEAKER", "wav:/tmp/x.wav"},
                                                              {"PCSIM_COM2", "/dev/ttyUSB0"},
                                                              {"PCSIM_CPU", "8086"},
                                                              {"PCSIM_FREE_KB", "32"}}),
                                              error);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->speaker, "wav:/tmp/x.wav");
    EXPECT_EQ(settings->com_ports[1], "/dev/ttyUSB0");
    EXPECT_EQ(settings->processor, pcsim::ProcessorClass::i8086);
    EXPECT_EQ(settings->free_kb, 32u);
}

TEST(Settings, RefusesValuesItCannotHonour) {
    const std::vector<std::pair<std::string, std::string>> bad{
        {"PCSIM_CPU", "386"},    {"PCSIM_CPU", ""},        {"PCSIM_FREE_KB", "lots"},
        {"PCSIM_FREE_KB", "-1"}, {"PCSIM_FREE_KB", "601"}, {"PCSIM_FREE_KB", "32k"}};
    for (const auto& [name, value] : bad) {
        std::string error;
        EXPECT_FALSE(host::read_settings(environment_of({{name, value}}), error))
            << name << "=" << value;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
}

}  // namespace
