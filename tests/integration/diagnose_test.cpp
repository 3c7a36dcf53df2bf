// The report of --diagnose against the test servers: the game folder as interrupted runs leave
// it, and the path to the update server through each kind of fault.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "base/update_server.h"
#include "diagnose/diagnostic_report.h"
#include "diagnose/game_folder_state.h"
#include "diagnose/path_check.h"
#include "diagnose/report_text.h"
#include "support/connect_proxy.h"
#include "support/loopback_socket.h"
#include "support/release_fixture.h"
#include "support/scoped_environment.h"
#include "support/test_server.h"
#include "support/wine.h"

namespace velmor::diagnose {
namespace {

using test::Certificate;
using test::TempDir;
using test::TestServer;
using test::write_file;

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Each text in `expected` appears in `text`, in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& expected) {
    std::size_t at = 0;
    for (const std::string& part : expected) {
        const std::size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos)
            << "\"" << part << "\" missing after byte " << at << " of:\n"
            << text;
        at = found + part.size();
    }
}

TEST(GameFolderState, CountsTheClientAndListsWhatInterruptedRunsLeft) {
    TempDir game;
    write_file(game.path() / "installed_version.txt", "2.4.1\n");
    write_file(game.path() / "release_serial.txt", "41");
    write_file(game.path() / "bin/vxc.bin", "client");
    write_file(game.path() / "bin/data/a.pak", "a");
    write_file(game.path() / "bin/data/b.vxtmp", "half of b");
    write_file(game.path() / "bin/data/.vxextract-Q1w2E3", "half of an entry");
    write_file(game.path() / "_bootstrap.zip.tmp", "half a package");
    write_file(game.path() / "_frame.zst.tmp", "half a frame");
    write_file(game.path() / "_launcher.lock", "");
    // Only at the folder's top are these names a run's.
    write_file(game.path() / "bin/_frame.zst.tmp", "a client file");

    const std::string text = joined(describe_game_folder(update::GameFolder(game.path())));
    expect_in_order(text, {"versão instalada (installed_version.txt): \"2.4.1\"\n",
                           "série aceita (release_serial.txt): 41\n", "arquivos em bin/: 5\n",
                           "arquivo de trava (_launcher.lock): presente\n",
                           "restos de execuções interrompidas: 4\n", "espaço livre no volume: "});
    for (const char* leftover : {"  _bootstrap.zip.tmp\n", "  _frame.zst.tmp\n",
                                 "  bin/data/b.vxtmp\n", "  bin/data/.vxextract-Q1w2E3\n"})
        EXPECT_NE(text.find(leftover), std::string::npos) << leftover << "\n" << text;
    EXPECT_EQ(text.find("  bin/_frame.zst.tmp"), std::string::npos) << text;
}

TEST(GameFolderState, SaysWhatIsMissingOrDamaged) {
    TempDir game;
    write_file(game.path() / "installed_version.txt", "");
    write_file(game.path() / "release_serial.txt", "not a serial");
    std::string text = joined(describe_game_folder(update::GameFolder(game.path())));
    expect_in_order(text, {"versão instalada (installed_version.txt): danificada: vazia\n",
                           "série aceita (release_serial.txt): ilegível: ",
                           "arquivos em bin/: 0 (bin/ ausente)\n",
                           "arquivo de trava (_launcher.lock): ausente\n",
                           "restos de execuções interrompidas: nenhum\n"});

    text = joined(describe_game_folder(update::GameFolder(game.path() / "never" / "installed")));
    expect_in_order(text, {"a pasta não existe", "espaço livre no volume: "});
}

// A server that takes the connection and never says a word: the kernel completes the TCP
// handshake for the listening socket, and nothing accepts it.
struct SilentServer {
    test::LoopbackSocket listener = test::LoopbackSocket::listening();
    [[nodiscard]] ServerAddresses addresses(const ServerAddresses& like) const {
        ServerAddresses silent = like;
        silent.base_url = "https://localhost:" + std::to_string(listener.port());
        return silent;
    }
};

void serve_release(TestServer& server) {
    server.http().Get("/client/manifest.json", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(test::make_manifest("1.0", {{"bin/vxc.bin", "client"}}).dump(),
                      "application/json");
    });
    server.http().Post("/login.php", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(R"({"playersonline":7})", "application/json");
    });
    server.start();
}

TEST(PathCheck, GivesEachStepItsVerdict) {
    struct Case {
        std::string name;
        Certificate certificate;
        // The addresses to check, from the running server's.
        std::function<ServerAddresses(const ServerAddresses&)> addresses;
        std::vector<std::string> expected;
    };
    const auto same = [](const ServerAddresses& server) { return server; };
    const Case cases[] = {
        {"healthy",
         Certificate::Trusted,
         same,
         {"[ok] resolução do nome localhost (limite 5 s): ", "[ok] conexão TCP a 127.0.0.1:",
          "[ok] TLS (limite 10 s): certificado aceito\n", "    certificado 0: sujeito ",
          "      emissor ", "      válido de ", "[ok] manifesto (limite 15 s): HTTP 200, ",
          " bytes, versão 1.0, 1 arquivos\n",
          "[não executado] assinatura (limite 15 s): esta versão do launcher não traz chaves",
          "[ok] jogadores online (limite 15 s): 7\n"}},
        {"untrusted",
         Certificate::Untrusted,
         same,
         {"[ok] conexão TCP a 127.0.0.1:", "[recusado] TLS (limite 10 s): o sistema recusa",
          "    certificado 0: sujeito ",
          "[falha] manifesto (limite 15 s): ", "[falha] jogadores online (limite 15 s): "}},
        {"expired",
         Certificate::Expired,
         same,
         {"[recusado] TLS (limite 10 s): o sistema recusa", "    certificado 0: sujeito "}},
        {"wrong name",
         Certificate::WrongHost,
         same,
         {"[recusado] TLS (limite 10 s): o sistema recusa", "    certificado 0: sujeito "}},
        {"unsigned for a build with keys",
         Certificate::Trusted,
         [](const ServerAddresses& server) {
             ServerAddresses keyed = server;
             keyed.release_keys = {"RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3"};
             return keyed;
         },
         {"[ok] manifesto (limite 15 s): HTTP 200, ",
          "[recusado] assinatura (limite 15 s): versão recusada: manifest sem assinatura"}},
        {"unreachable",
         Certificate::Trusted,
         [](const ServerAddresses& server) {
             ServerAddresses closed = server;
             closed.base_url = "https://localhost:" + std::to_string(test::unused_port());
             return closed;
         },
         {"[ok] resolução do nome localhost", "[falha] conexão TCP a 127.0.0.1:",
          "[não executado] TLS (limite 10 s): nenhuma conexão TCP\n",
          "[não executado] manifesto (limite 15 s): sem conexão TLS\n",
          "[não executado] jogadores online (limite 15 s): sem conexão TLS\n"}},
        {"no such name",
         Certificate::Trusted,
         [](const ServerAddresses& server) {
             ServerAddresses nowhere = server;
             nowhere.base_url = "https://update.invalid";
             return nowhere;
         },
         {"[falha] resolução do nome update.invalid (limite 5 s): ",
          "[não executado] conexão TCP: nenhum endereço\n", "[não executado] TLS"}},
    };
    const test::ScopedEnvironment direct(
        {{"NO_PROXY", "127.0.0.1,localhost,::1"}, {"HTTPS_PROXY", std::nullopt}});
    for (const Case& c : cases) {
        TestServer server(c.certificate);
        serve_release(server);
        TempDir game;
        const std::string text =
            joined(check_path_to_server(c.addresses(server.addresses()),
                                        update::GameFolder(game.path()), process_environment()));
        SCOPED_TRACE(c.name);
        expect_in_order(text, c.expected);
    }
}

TEST(PathCheck, EndsWithinItsLimitsWhenTheServerNeverAnswers) {
    const test::ScopedEnvironment direct(
        {{"NO_PROXY", "127.0.0.1,localhost,::1"}, {"HTTPS_PROXY", std::nullopt}});
    TestServer model;
    const SilentServer silent;
    TempDir game;
    const auto started = std::chrono::steady_clock::now();
    const std::string text =
        joined(check_path_to_server(silent.addresses(model.addresses()),
                                    update::GameFolder(game.path()), process_environment()));
    // Only against a hang: the TLS step's own limit ends it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    expect_in_order(text, {"[ok] conexão TCP a 127.0.0.1:", "[falha] TLS (limite 10 s): ",
                           "[não executado] manifesto", "[não executado] jogadores online"});
}

TEST(PathCheck, ChecksTheProxysPathAndNeverShowsItsPassword) {
    const int closed = test::unused_port();
    const test::ScopedEnvironment proxied(
        {{"NO_PROXY", std::nullopt},
         {"no_proxy", std::nullopt},
         {"HTTPS_PROXY", "http://player:s3cr3t@127.0.0.1:" + std::to_string(closed)}});
    TestServer server;
    serve_release(server);
    TempDir game;
    const std::string text = joined(check_path_to_server(
        server.addresses(), update::GameFolder(game.path()), process_environment()));
    const std::string proxy = "127.0.0.1:" + std::to_string(closed);
    expect_in_order(text, {"pelo proxy http://" + proxy + " (credenciais omitidas)",
                           "[ok] resolução do nome do proxy 127.0.0.1",
                           "[falha] conexão TCP a " + proxy, "[não executado] TLS"});
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    EXPECT_EQ(text.find("player"), std::string::npos) << text;
}

TEST(PathCheck, GoesThroughAProxyThatTunnels) {
    test::ConnectProxy tunnel;
    const test::ScopedEnvironment proxied(
        {{"NO_PROXY", std::nullopt}, {"no_proxy", std::nullopt}, {"HTTPS_PROXY", tunnel.url()}});
    TestServer server;
    serve_release(server);
    TempDir game;
    const std::string text = joined(check_path_to_server(
        server.addresses(), update::GameFolder(game.path()), process_environment()));
    expect_in_order(text, {"pelo proxy " + tunnel.url(), "[ok] conexão TCP a 127.0.0.1:",
                           "[ok] TLS (limite 10 s): certificado aceito"});
    EXPECT_FALSE(tunnel.tunnels().empty());
    if (test::running_under_wine()) {
        GTEST_SKIP() << "Wine's WinHTTP sends the absolute URL through the tunnel "
                        "(GET https://host/path), which the test server does not route";
    }
    expect_in_order(text, {"[ok] manifesto (limite 15 s): HTTP 200"});
}

TEST(DiagnosticReport, HoldsEveryPartWithinItsBoundAndIsWrittenWhole) {
    const test::ScopedEnvironment direct(
        {{"NO_PROXY", "127.0.0.1,localhost,::1"}, {"HTTPS_PROXY", std::nullopt}});
    TempDir folder;
    std::string log;
    for (int i = 0; log.size() < 4'000'000; ++i)
        log += "2027-01-05T01:00:00.000Z entrada " + std::to_string(i) + " do registro\n";
    write_file(folder.path() / "launcher.log", log);
    const ReportInputs inputs{
        .about = "VelmorOT Launcher 9.9\nWebKitGTK 2, libcurl 7",
        .server = {.base_url = "https://localhost:" + std::to_string(test::unused_port()),
                   .web_url = "https://play.example",
                   .ca_file = "",
                   .release_keys = {}},
        .environment = process_environment(),
        .game_folder = folder.path() / "game",
        .log_file = folder.path() / "launcher.log",
        .now = std::chrono::system_clock::now(),
    };
    const std::string report = diagnostic_report(inputs);
    EXPECT_LE(report.size(), kMaxReportBytes);
    expect_in_order(report, {"== Launcher ==\nVelmorOT Launcher 9.9\nWebKitGTK 2, libcurl 7\n",
                             "assinatura das versões: desligada", "arquivo de CAs: nenhum",
                             "sistema: ", "== Rota até o servidor de atualização ==\ndireta\n",
                             "== Pasta do jogo ==", "== Caminho até o servidor de atualização ==",
                             "[falha] conexão TCP", "== Fim do registro do launcher ==\n"});
    const std::string tail = report.substr(report.find("== Fim do registro do launcher =="));
    EXPECT_LE(tail.size(), kLogTailBytes + 200);
    EXPECT_LE(static_cast<std::size_t>(std::count(tail.begin(), tail.end(), '\n')),
              kLogTailLines + 2);
    EXPECT_TRUE(tail.ends_with(log.substr(log.rfind('\n', log.size() - 2) + 1))) << "the last line";

    ASSERT_TRUE(write_report(folder.path() / "relatório.txt", inputs).ok());
    EXPECT_NE(test::read_file(folder.path() / "relatório.txt").find("== Pasta do jogo =="),
              std::string::npos);
    auto refused = write_report(folder.path() / "no such folder" / "r.txt", inputs);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("gravar ")) << refused.error();
}

}  // namespace
}  // namespace velmor::diagnose
