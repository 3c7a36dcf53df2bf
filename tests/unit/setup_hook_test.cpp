#include "app/setup_hook.h"

#include <gtest/gtest.h>

#include <map>

namespace velmor::app {
namespace {

EnvironmentLookup environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto found = values.find(std::string(name));
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

TEST(SelftestMode, StartsForAnyValidValueTheEmptyTextIncluded) {
    struct Case {
        std::optional<std::string> value;
        std::optional<std::string> mode;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt}, {"", ""},
        {"download", "download"},     {"Download", "Download"},
        {"instalação", "instalação"}, {"\xFF", std::nullopt},  // not valid UTF-8: as if unset
        {"down\xC3", std::nullopt},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> values{{"VELMOR_SELFTEST_DIR", "/tmp"}};
        if (c.value) values["VELMOR_SELFTEST"] = *c.value;
        EXPECT_EQ(selftest_mode(environment(values)), c.mode) << c.value.value_or("<unset>");
    }
}

}  // namespace
}  // namespace velmor::app
