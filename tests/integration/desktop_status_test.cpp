#include <gtest/gtest.h>

#include <functional>

#include "install/installation_status.h"
#include "support/release_fixture.h"

namespace velmor::install {
namespace {

using test::write_file;

TEST(DesktopStatusCommand, ReportsDiskAndServerWithoutEverFailing) {
    auto publish = [](const std::string& manifest) {
        return [manifest](test::ReleaseServer& s) { s.put("/client/manifest.json", manifest); };
    };
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> disk;
        std::function<void(test::ReleaseServer&)> server;
        std::string json;
    };
    auto client = [](const std::filesystem::path& g) { write_file(g / "bin/vxc.bin", "x"); };
    auto client_and_version = [](std::string version) {
        return [version](const std::filesystem::path& g) {
            write_file(g / "bin/vxc.bin", "x");
            write_file(g / "installed_version.txt", version);
        };
    };
    const Case cases[] = {
        {"client without a version file", client, publish(R"({"version":"1.4.2"})"),
         R"({"installed":true,"local_version":null,"published_version":"1.4.2","update_available":true})"},
        {"version with a line end", client_and_version("1.4.2\r\n"),
         publish(R"({"version":"1.4.2"})"),
         R"({"installed":true,"local_version":"1.4.2","published_version":"1.4.2","update_available":false})"},
        {"published version with a space", client_and_version("1.4.2"),
         publish(R"({"version":"1.4.2 "})"),
         R"({"installed":true,"local_version":"1.4.2","published_version":"1.4.2 ","update_available":true})"},
        {"byte-order mark kept",
         client_and_version("\xEF\xBB\xBF"
                            "1.0"),
         publish(R"({"version":"1.0"})"),
         "{\"installed\":true,\"local_version\":\"\xEF\xBB\xBF"
         "1.0\",\"published_version\":\"1.0\","
         "\"update_available\":true}"},
        {"no client",
         [](const std::filesystem::path& g) { write_file(g / "installed_version.txt", "1.0"); },
         publish(R"({"version":"2.0"})"),
         R"({"installed":false,"local_version":"1.0","published_version":"2.0","update_available":false})"},
        {"folder named vxc.bin",
         [](const std::filesystem::path& g) {
             std::filesystem::create_directories(g / "bin/vxc.bin");
         },
         publish(R"({"version":"2.0"})"),
         R"({"installed":true,"local_version":null,"published_version":"2.0","update_available":true})"},
        {"version as a number", client_and_version("1"), publish(R"({"version":1})"),
         R"({"installed":true,"local_version":"1","published_version":null,"update_available":false})"},
        {"manifest not JSON", client_and_version("1"), publish("<html>"),
         R"({"installed":true,"local_version":"1","published_version":null,"update_available":false})"},
        {"status 404", client_and_version("1"), [](test::ReleaseServer&) {},
         R"({"installed":true,"local_version":"1","published_version":null,"update_available":false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir game;
        test::ReleaseServer server;
        c.disk(game.path());
        c.server(server);
        EXPECT_EQ(to_json(desktop_status_in(server.addresses(), {}, game.path())), c.json);
    }
}

TEST(DesktopStatusCommand, UnreachableServerLeavesThePublishedVersionNull) {
    test::TempDir game;
    write_file(game.path() / "bin/vxc.bin", "x");
    ServerAddresses addresses;
    {
        test::ReleaseServer gone;
        addresses = gone.addresses();
    }
    EXPECT_EQ(
        to_json(desktop_status_in(addresses, {}, game.path())),
        R"({"installed":true,"local_version":null,"published_version":null,"update_available":false})");
}

TEST(DesktopStatusCommand, ResolvesTheGameDirectoryFromTheEnvironment) {
    test::TempDir local;
    write_file(local.path() / "VelmorOT/game/bin/vxc.bin", "x");
    write_file(local.path() / "VelmorOT/game/installed_version.txt", "3.0");
    test::ReleaseServer server;
    server.put("/client/manifest.json", R"({"version":"3.0"})");
    const std::string base = local.path().string();
    auto environment = [base](std::string_view name) -> std::optional<std::string> {
        if (name == "LOCALAPPDATA") return base;
        return std::nullopt;
    };
    EXPECT_EQ(
        to_json(desktop_status(server.addresses(), {}, environment)),
        R"({"installed":true,"local_version":"3.0","published_version":"3.0","update_available":false})");
}

}  // namespace
}  // namespace velmor::install
