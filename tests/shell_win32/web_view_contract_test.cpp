// The WebView2 glue against the recording stand-in of the runtime (tests/webview2_stand_in),
// which the glue finds through the registry entries an installed runtime has, made here in the
// test's own Wine prefix. Each test runs the Win32 shell with a context of its own; a "player"
// thread acts on the pages through the stand-in while the shell's loop runs, then closes the
// windows.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <thread>

#include "app/commands.h"
#include "app/embedded_assets.h"
#include "app/launcher_config.h"
#include "base/environment.h"
#include "base/utf8_path.h"
#include "base/windows_text.h"
#include "shell/shell.h"
#include "shell/win32/webview2_runtime.h"
#include "shell/worker_pool.h"
#include "webview2_stand_in/stand_in_api.h"

namespace velmor::shell::win32 {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kStableChannel[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kBetaChannel[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";

// The registry entry an installed runtime leaves for this user: the folder of its version.
void register_runtime(const wchar_t* channel, const fs::path& version_folder) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, channel, 0, nullptr, 0,
                                KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring value = version_folder.wstring();
    ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

void forget_runtimes() {
    for (const wchar_t* channel : {kStableChannel, kBetaChannel})
        ::RegDeleteKeyExW(HKEY_CURRENT_USER, channel, KEY_WOW64_32KEY, 0);
}

const fs::path kStandIn = path_from_utf8(VELMOR_WEBVIEW2_STAND_IN);  // its version folder

WindowSettings internal_window(std::string label, std::string title) {
    return {.label = std::move(label),
            .title = std::move(title),
            .url = std::string(kInternalOrigin) + "/index.html",
            .width = 900,
            .height = 560,
            .resizable = false,
            .centered = true,
            .rendering = Rendering::Software};
}

const WindowSettings kOutside{.label = "outside",
                              .title = "Outside",
                              .url = "https://play.velmorot.example/",
                              .width = 1360,
                              .height = 800};

// The lines of a record that begin with `start`.
std::vector<std::string> lines_starting_in(const std::vector<std::string>& record,
                                           const std::string& start) {
    std::vector<std::string> found;
    std::copy_if(record.begin(), record.end(), std::back_inserter(found),
                 [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    return found;
}

std::vector<std::string> lines_starting(const test::WebView2StandIn& stand_in,
                                        const std::string& start) {
    return lines_starting_in(stand_in.record(), start);
}

// Waits up to 20 s for a line beginning with `start`.
bool appears(const test::WebView2StandIn& stand_in, const std::string& start) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lines_starting(stand_in, start).empty()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void close_window(const std::wstring& title) {
    ::PostMessageW(::FindWindowW(L"VelmorOT.Window", title.c_str()), WM_CLOSE, 0, 0);
}

class WebViewContract : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(make_shell()->open_display({}).ok()); }

    void SetUp() override {
        // Wine draws windows on an X display; the Windows stage runs under a virtual one.
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
        forget_runtimes();
        register_runtime(kStableChannel, kStandIn);
        m_context.identity = {.product_name = "VelmorOT Launcher",
                              .version = "3.0.0",
                              .identifier = "com.velmorot.launcher.test",
                              .local_folder = "VelmorOT"};
        m_context.windows = {internal_window("main", "Main")};
        for (const char* window : {"main", "second"}) {
            m_context.permissions.capabilities.push_back({.window = window,
                                                          .origin = std::string(kInternalOrigin),
                                                          .commands = {"echo", "fail"},
                                                          .events = true});
        }
        m_context.assets = app::embedded_assets();
        m_commands.add("echo", [this](const CommandInputs& inputs) {
            ++m_echoes;
            return CommandReply::success(inputs.args.dump());
        });
        m_commands.add("fail",
                       [](const CommandInputs&) { return CommandReply::failure("it failed"); });
    }
    void TearDown() override { forget_runtimes(); }

    // Runs the shell until its last window closes. `player` runs on a thread of its own once the
    // configured windows exist; the windows titled in `close_at_end` are closed after it.
    Result<RunOutcome> run(const std::function<void(AppHandlePtr, test::WebView2StandIn&)>& player,
                           std::vector<std::wstring> close_at_end = {L"Main"}) {
        WorkerPool pool(2);
        const Dispatcher dispatcher(m_commands, m_context.permissions, pool, nullptr);
        const auto shell = make_shell();
        std::jthread playing;
        auto outcome = shell->run(
            m_context, dispatcher,
            [&](AppHandlePtr app) {
                playing = std::jthread([&, app] {
                    try {
                        test::WebView2StandIn stand_in;
                        player(app, stand_in);
                    } catch (const std::exception& error) {
                        ADD_FAILURE() << error.what();
                    }
                    for (const auto& title : close_at_end)
                        close_window(title);
                });
            },
            Uniqueness::None);
        return outcome;
    }

    AppContext m_context;
    CommandTable m_commands;
    std::atomic<int> m_echoes{0};
};

TEST_F(WebViewContract, TheMainWindowLoadsTheInternalOriginFromTheAssetTable) {
    std::vector<std::string> record;
    auto ran = run([&](AppHandlePtr, test::WebView2StandIn& stand_in) {
        ASSERT_TRUE(appears(stand_in, "resource 0 velmor://localhost/index.html"));
        // A path of no entry gets the launcher page; an outside address is not ours to answer.
        stand_in.navigate(0, L"velmor://localhost/nothing.png");
        ASSERT_TRUE(appears(stand_in, "resource 0 velmor://localhost/nothing.png"));
        record = stand_in.record();
    });
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(ran.value(), RunOutcome::Ended);

    const auto local = [] {
        wchar_t folder[MAX_PATH] = {};
        ::GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
        return from_utf16(folder);
    }();
    ASSERT_GE(record.size(), 2u);
    EXPECT_EQ(record[0], "environment running-instance=1 runtime=0 user-data=" + local +
                             "\\VelmorOT\\WebView2 arguments=\"--no-proxy-server\""
                             " target=110.0.1587.40"
                             " scheme=velmor secure=1 authority=1 allowed-origins=0");
    const std::string page_headers =
        "[Content-Type: text/html | Access-Control-Allow-Origin: velmor://localhost]";
    for (const std::string& expected : {
             std::string("controller 0 in \"Main\""),
             std::string("bounds 0 900x560"),
             std::string("visible 0 1"),
             std::string("setting 0 dev-tools=0"),
             std::string("setting 0 zoom=0"),
             std::string("setting 0 web-messages=1"),
             std::string("script 0 bridge"),
             std::string("filter 0 velmor://localhost/* context=0"),
             std::string("navigate 0 velmor://localhost/index.html"),
         }) {
        EXPECT_NE(std::find(record.begin(), record.end(), expected), record.end()) << expected;
    }
    const auto served = [&](const std::string& path) {
        return std::find_if(record.begin(), record.end(), [&](const std::string& line) {
            return line.rfind("resource 0 velmor://localhost" + path + " 200 " + page_headers, 0) ==
                   0;
        });
    };
    EXPECT_NE(served("/index.html"), record.end());
    EXPECT_NE(served("/nothing.png"), record.end());
    // The bridge and the page handlers exist before the page is asked for.
    const auto navigate =
        std::find(record.begin(), record.end(), "navigate 0 velmor://localhost/index.html");
    EXPECT_LT(std::find(record.begin(), record.end(), "script 0 bridge"), navigate);
}

// The context's proxy reaches the runtime as the environment's browser arguments.
TEST_F(WebViewContract, TheWebViewsTakeTheContextsProxy) {
    m_context.web_proxy = {.mode = WebProxySettings::Mode::Custom,
                           .default_proxy = "socks5://all.example:1080",
                           .scheme_proxies = {{"https", "http://proxy.example:3128"}},
                           .ignore_hosts = {"intranet.example", "10.0.0.0/8"},
                           .logins = {}};
    std::vector<std::string> record;
    auto ran = run([&](AppHandlePtr, test::WebView2StandIn& stand_in) {
        ASSERT_TRUE(appears(stand_in, "resource 0 velmor://localhost/index.html"));
        record = stand_in.record();
    });
    ASSERT_TRUE(ran.ok()) << ran.error();
    const auto environment = lines_starting_in(record, "environment ");
    ASSERT_EQ(environment.size(), 1u);
    EXPECT_NE(environment[0].find(
                  R"( arguments="--proxy-server="https=http://proxy.example:3128;)"
                  R"(socks=socks5://all.example:1080" --proxy-bypass-list="intranet.example;)"
                  R"(*.intranet.example;10.0.0.0/8"" target=)"),
              std::string::npos)
        << environment[0];
}

TEST_F(WebViewContract, EachRequestGetsOneReplyAndAFailureRejects) {
    std::vector<std::string> replies;
    auto ran = run([&](AppHandlePtr, test::WebView2StandIn& stand_in) {
        ASSERT_TRUE(appears(stand_in, "resource 0 velmor://localhost/index.html"));
        const std::wstring page = L"velmor://localhost/index.html";
        stand_in.post_message(0, page, LR"({"id":1,"name":"echo","args":{"x":[1,"á"]}})");
        stand_in.post_message(0, page, LR"({"id":2,"name":"fail"})");
        stand_in.post_message(0, page, LR"({"id":3,"name":"Echo"})");
        stand_in.post_message(0, page, LR"(not json)");
        ASSERT_TRUE(appears(
            stand_in, R"(to-page 0 velmor://localhost/index.html {"kind":"reply","id":null)"));
        for (int id = 1; id <= 3; ++id) {
            ASSERT_TRUE(appears(stand_in,
                                R"(to-page 0 velmor://localhost/index.html {"kind":"reply","id":)" +
                                    std::to_string(id)));
        }
        // Time for a second reply to any of them, which must not come.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        replies = lines_starting(stand_in, "to-page 0 ");
    });
    ASSERT_TRUE(ran.ok()) << ran.error();
    const std::string to_page = "to-page 0 velmor://localhost/index.html ";
    std::sort(replies.begin(), replies.end());
    EXPECT_EQ(
        replies,
        (std::vector<std::string>{
            to_page + R"({"kind":"reply","id":1,"ok":true,"value":{"x":[1,"á"]}})",
            to_page + R"({"kind":"reply","id":2,"ok":false,"error":"it failed"})",
            to_page + R"({"kind":"reply","id":3,"ok":false,"error":"Command Echo not found"})",
            to_page + R"({"kind":"reply","id":null,"ok":false,"error":"invalid command request"})",
        }));
    EXPECT_EQ(m_echoes, 1);
}

TEST_F(WebViewContract, EventsReachEveryWindowAllowedToListenAndNoOther) {
    std::vector<std::string> record;
    auto ran = run(
        [&](AppHandlePtr app, test::WebView2StandIn& stand_in) {
            ASSERT_TRUE(appears(stand_in, "resource 0 velmor://localhost/index.html"));
            ASSERT_TRUE(app->create_window(internal_window("second", "Second")).ok());
            ASSERT_TRUE(app->create_window(kOutside).ok());
            ASSERT_FALSE(app->create_window(kOutside).ok());
            // A window whose web view the runtime cannot make fails, and does not stay empty.
            const auto refused =
                app->create_window({.label = "refused",
                                    .title = from_utf16(test::kWebViewRefusedTitle),
                                    .url = "https://play.velmorot.example/",
                                    .width = 300,
                                    .height = 200});
            ASSERT_FALSE(refused.ok());
            EXPECT_EQ(refused.error(), "web view: " + windows_error_text(ERROR_ACCESS_DENIED));
            EXPECT_EQ(::FindWindowW(L"VelmorOT.Window", test::kWebViewRefusedTitle), nullptr);
            EXPECT_FALSE(app->show_window("refused"));
            ASSERT_TRUE(appears(stand_in, "resource 1 velmor://localhost/index.html"));
            ASSERT_TRUE(appears(stand_in, "resource 2 https://play.velmorot.example/"));
            app->emit("launch-status", {{"stage", "a verificar"}});
            ASSERT_TRUE(appears(stand_in, "to-page 1 "));
            ASSERT_TRUE(appears(stand_in, "to-page 0 "));
            record = stand_in.record();
        },
        {L"Main", L"Second", L"Outside"});
    ASSERT_TRUE(ran.ok()) << ran.error();

    const std::string event =
        R"({"kind":"event","name":"launch-status","payload":{"stage":"a verificar"}})";
    for (const std::string& expected : {
             "to-page 0 velmor://localhost/index.html " + event,
             "to-page 1 velmor://localhost/index.html " + event,
             std::string("controller 2 in \"Outside\""),
             std::string("bounds 2 1360x800"),
             std::string("setting 2 web-messages=0"),
             std::string("resource 2 https://play.velmorot.example/ from the network"),
         }) {
        EXPECT_NE(std::find(record.begin(), record.end(), expected), record.end()) << expected;
    }
    // The outside window gets no bridge, no page files and no message.
    for (const std::string& line : record) {
        EXPECT_TRUE(line.rfind("script 2", 0) != 0 && line.rfind("filter 2", 0) != 0 &&
                    line.rfind("to-page 2", 0) != 0)
            << line;
    }
}

TEST_F(WebViewContract, AnOutsidePageInTheMainWindowGetsNothing) {
    int permission = -1;
    bool new_window_handled = false;
    std::vector<std::string> to_page;
    auto ran = run([&](AppHandlePtr app, test::WebView2StandIn& stand_in) {
        ASSERT_TRUE(appears(stand_in, "resource 0 velmor://localhost/index.html"));
        stand_in.navigate(0, L"https://evil.example/");
        ASSERT_TRUE(appears(stand_in, "resource 0 https://evil.example/ from the network"));
        stand_in.post_message(0, L"https://evil.example/", LR"({"id":1,"name":"echo"})");
        ASSERT_TRUE(appears(stand_in, "to-page 0 https://evil.example/"));
        app->emit("download-progress", {{"pct", 1}});
        permission = stand_in.request_permission(0);
        new_window_handled = stand_in.request_new_window(0, L"https://evil.example/popup");
        // The event, had it been sent, would be there before this second request's reply.
        stand_in.post_message(0, L"https://evil.example/", LR"({"id":2,"name":"echo"})");
        ASSERT_TRUE(appears(stand_in, R"(to-page 0 https://evil.example/ {"kind":"reply","id":2)"));
        to_page = lines_starting(stand_in, "to-page 0 ");
    });
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(m_echoes, 0);
    EXPECT_EQ(
        to_page,
        (std::vector<std::string>{
            R"(to-page 0 https://evil.example/ {"kind":"reply","id":1,"ok":false,"error":"Command echo not allowed"})",
            R"(to-page 0 https://evil.example/ {"kind":"reply","id":2,"ok":false,"error":"Command echo not allowed"})",
        }));
    EXPECT_EQ(permission, 2);  // denied
    EXPECT_TRUE(new_window_handled);
}

TEST_F(WebViewContract, TheRunEndsWithTheLastWindowNotTheFirst) {
    std::vector<std::string> closes;
    auto ran = run(
        [&](AppHandlePtr app, test::WebView2StandIn& stand_in) {
            ASSERT_TRUE(appears(stand_in, "resource 0 velmor://localhost/index.html"));
            ASSERT_TRUE(app->create_window(kOutside).ok());
            close_window(L"Main");
            ASSERT_TRUE(appears(stand_in, "close 0"));
            // The run goes on: the remaining window still answers.
            EXPECT_TRUE(app->show_window("outside"));
            EXPECT_FALSE(app->show_window("main"));
            closes = lines_starting(stand_in, "close ");
        },
        {L"Outside"});
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(ran.value(), RunOutcome::Ended);
    EXPECT_EQ(closes, std::vector<std::string>{"close 0"});
}

// The launcher's own context and commands: the page's web button opens the browser version, and a
// second press brings the same window forward.
TEST_F(WebViewContract, TheLaunchersPageOpensTheBrowserVersionOnce) {
    auto context = app::build_app_context(app::embedded_assets(), process_environment());
    ASSERT_TRUE(context.ok()) << context.error();
    m_context = std::move(context).value();
    m_commands = app::launcher_commands({.base_url = "https://update.velmorot.example",
                                         .web_url = "https://play.velmorot.example",
                                         .ca_file = ""},
                                        {});
    std::vector<std::string> record;
    auto ran = run(
        [&](AppHandlePtr, test::WebView2StandIn& stand_in) {
            ASSERT_TRUE(appears(stand_in, "resource 0 velmor://localhost/index.html"));
            const std::wstring page = L"velmor://localhost/index.html";
            stand_in.post_message(0, page, LR"({"id":1,"name":"launch_web"})");
            ASSERT_TRUE(appears(
                stand_in, R"(to-page 0 velmor://localhost/index.html {"kind":"reply","id":1)"));
            stand_in.post_message(0, page, LR"({"id":2,"name":"launch_web"})");
            ASSERT_TRUE(appears(
                stand_in, R"(to-page 0 velmor://localhost/index.html {"kind":"reply","id":2)"));
            record = stand_in.record();
        },
        {L"VelmorOT Launcher", L"VelmorOT"});
    ASSERT_TRUE(ran.ok()) << ran.error();

    const std::string to_page = "to-page 0 velmor://localhost/index.html ";
    for (const std::string& expected : {
             std::string("controller 0 in \"VelmorOT Launcher\""),
             std::string("bounds 0 900x560"),
             to_page + R"({"kind":"reply","id":1,"ok":true,"value":"versão web aberta"})",
             to_page + R"({"kind":"reply","id":2,"ok":true,"value":"versão web aberta"})",
             std::string("controller 1 in \"VelmorOT\""),
             std::string("bounds 1 1360x800"),
             std::string("setting 1 web-messages=0"),
             std::string("resource 1 https://play.velmorot.example/ from the network"),
             std::string("focus 1"),
         }) {
        EXPECT_NE(std::find(record.begin(), record.end(), expected), record.end()) << expected;
    }
    EXPECT_TRUE(lines_starting_in(record, "controller 2").empty());
}

// A proxy of the context that asks for a login gets the one its variable carried, once (asked
// again, it refused it: the runtime's dialog is the player's); a site's question, or another
// server's, gets nothing. The browser arguments carry neither user nor password.
TEST_F(WebViewContract, AProxyThatAsksGetsItsLoginAndNoSiteDoes) {
    const EnvironmentLookup environment = [](std::string_view name) -> std::optional<std::string> {
        if (name == "HTTPS_PROXY") return "http://player:s%40cret@Proxy.Example:3128";
        return std::nullopt;
    };
    auto context = app::build_app_context(app::embedded_assets(), environment);
    ASSERT_TRUE(context.ok()) << context.error();
    m_context = std::move(context).value();
    std::vector<std::pair<std::wstring, std::string>> answers;
    std::vector<std::string> record;
    auto ran = run(
        [&](AppHandlePtr, test::WebView2StandIn& stand_in) {
            ASSERT_TRUE(appears(stand_in, "resource 0 velmor://localhost/index.html"));
            for (const wchar_t* uri : {L"https://site.example/", L"https://proxy.example.attacker/",
                                       L"http://proxy.example:3129/", L"http://proxy.example:3128/",
                                       L"http://proxy.example:3128/"}) {
                answers.emplace_back(uri, stand_in.ask_login(0, uri));
            }
            record = stand_in.record();
        },
        {L"VelmorOT Launcher"});
    ASSERT_TRUE(ran.ok()) << ran.error();
    const std::vector<std::pair<std::wstring, std::string>> expected = {
        {L"https://site.example/", "(none)"},      {L"https://proxy.example.attacker/", "(none)"},
        {L"http://proxy.example:3129/", "(none)"}, {L"http://proxy.example:3128/", "player:s@cret"},
        {L"http://proxy.example:3128/", "(none)"},
    };
    EXPECT_EQ(answers, expected);
    const auto environment_lines = lines_starting_in(record, "environment ");
    ASSERT_EQ(environment_lines.size(), 1u);
    EXPECT_NE(environment_lines[0].find(R"(--proxy-server="https=http://Proxy.Example:3128")"),
              std::string::npos)
        << environment_lines[0];
    EXPECT_EQ(environment_lines[0].find("cret"), std::string::npos) << environment_lines[0];
    EXPECT_EQ(environment_lines[0].find("player"), std::string::npos) << environment_lines[0];
}

// Discovery of an installed runtime, as the loader does it.
class RuntimeDiscovery : public testing::Test {
protected:
    void SetUp() override { forget_runtimes(); }
    void TearDown() override {
        forget_runtimes();
        fs::remove_all(m_folder);
    }
    // A copy of the stand-in as version `version`.
    fs::path installed(const std::string& version) {
        const fs::path folder = m_folder / version;
        fs::create_directories(folder / "EBWebView/x64");
        fs::copy_file(kStandIn / "EBWebView/x64/EmbeddedBrowserWebView.dll",
                      folder / "EBWebView/x64/EmbeddedBrowserWebView.dll");
        return folder;
    }

    fs::path m_folder = fs::temp_directory_path() / "velmor-runtime-discovery";
};

TEST_F(RuntimeDiscovery, TakesTheFirstChannelWithARuntimeNewEnoughAndPresent) {
    EXPECT_EQ(web_view_version(), "WebView2 Runtime not found");

    // Too old for the interfaces the launcher uses, and a folder without the DLL: neither counts.
    register_runtime(kStableChannel, installed("110.0.1587.39"));
    EXPECT_EQ(web_view_version(), "WebView2 Runtime not found");
    register_runtime(kStableChannel, m_folder / "121.0.0.0");
    EXPECT_EQ(web_view_version(), "WebView2 Runtime not found");

    register_runtime(kBetaChannel, installed("122.0.1.2"));
    EXPECT_EQ(web_view_version(), "WebView2 Runtime 122.0.1.2");
    register_runtime(kStableChannel, installed("110.0.1587.40"));
    EXPECT_EQ(web_view_version(), "WebView2 Runtime 110.0.1587.40");
}

}  // namespace
}  // namespace velmor::shell::win32
