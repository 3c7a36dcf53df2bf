// Runs one core operation and prints its outcome ("ok" or the failure's text), then the peak of
// its own memory. The tests run it in a process of its own so that its figures are its own.
//
//   velmor-run-operation extract ZIP TARGET BYTE_BUDGET
//   velmor-run-operation install|update BASE_URL CA_FILE TARGET
//   velmor-run-operation update-twice BASE_URL CA_FILE TARGET   (two updates at once, into
//                                            TARGET/a and TARGET/b, as the page's status and a
//                                            self-test read the same server; the first failure)
//   velmor-run-operation update-then-twice BASE_URL CA_FILE TARGET   (one update into TARGET/a,
//                                            then two at once as update-twice: the page's status
//                                            read the server once before; the first failure)
//   velmor-run-operation launcher-info BASE_URL CA_FILE
//   velmor-run-operation hold-lock TARGET   (takes the folder's lock, says so, and waits to be
//                                            killed)
//   velmor-run-operation stage-build BASE_URL CA_FILE ROOT RUNNING_VERSION PUBLIC_KEY
//                                           (the install at ROOT, running RUNNING_VERSION, stages
//                                            the Windows build the record signed by the key
//                                            announces)

#include <chrono>
#include <ctime>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/json_memory.h"
#include "base/progress.h"
#include "base/update_server.h"
#include "base/utf8_path.h"
#include "install/bootstrap_install.h"
#include "install/zip_extract.h"
#include "net/launcher_info.h"
#include "selfupdate/stage_build.h"
#include "support/run_operation/peak_memory.h"
#include "update/run_lock.h"
#include "update/update_client_files.h"

namespace {

using velmor::ProcessServices;
using velmor::Result;
using velmor::ServerAddresses;

int report(const Result<void>& outcome) {
    std::cout << (outcome ? "ok" : outcome.error()) << "\npeak-rss-kib "
              << velmor::test::peak_memory_kib() << std::endl;
    return outcome ? 0 : 1;
}

int run(const std::vector<std::string>& arguments) {
    const std::string_view operation = arguments.at(0);
    if (operation == "hold-lock" && arguments.size() == 2) {
        auto lock = velmor::update::take_run_lock(velmor::path_from_utf8(arguments[1]));
        if (!lock) return report(velmor::fail(lock.error()));
        report(velmor::success());
        std::this_thread::sleep_for(std::chrono::minutes(10));
        return 0;
    }
    if (operation == "extract" && arguments.size() == 4) {
        auto extracted = velmor::install::extract_zip(velmor::path_from_utf8(arguments[1]),
                                                      velmor::path_from_utf8(arguments[2]),
                                                      std::stoull(arguments[3]));
        return report(extracted ? velmor::success() : velmor::fail(extracted.error().text));
    }
    if (arguments.size() < 3) return -1;
    // The launcher's own settings: its JSON documents share one budget.
    const ServerAddresses addresses{
        .base_url = arguments[1], .web_url = {}, .ca_file = arguments[2]};
    const ProcessServices services{.log = nullptr,
                                   .json_memory = velmor::app::make_json_memory_budget()};
    velmor::NoProgress progress;
    if (operation == "install" && arguments.size() == 4) {
        return report(velmor::install::install_bootstrap(progress, addresses, services,
                                                         velmor::path_from_utf8(arguments[3])));
    }
    if (operation == "update" && arguments.size() == 4) {
        auto version = velmor::update::update_client_files(progress, addresses, services,
                                                           velmor::path_from_utf8(arguments[3]));
        return report(version ? velmor::success() : velmor::fail(version.error()));
    }
    if ((operation == "update-twice" || operation == "update-then-twice") &&
        arguments.size() == 4) {
        const std::filesystem::path target = velmor::path_from_utf8(arguments[3]);
        if (operation == "update-then-twice") {
            auto before =
                velmor::update::update_client_files(progress, addresses, services, target / "a");
            if (before) return report(velmor::fail("the first update succeeded"));
        }
        Result<std::string> second = velmor::fail("not run");
        std::thread beside([&] {
            velmor::NoProgress own_progress;
            second = velmor::update::update_client_files(own_progress, addresses, services,
                                                         target / "b");
        });
        auto first =
            velmor::update::update_client_files(progress, addresses, services, target / "a");
        beside.join();
        if (!first) return report(velmor::fail(first.error()));
        return report(second ? velmor::success() : velmor::fail(second.error()));
    }
    if (operation == "stage-build" && arguments.size() == 6) {
        ServerAddresses signed_by = addresses;
        signed_by.release_keys = {arguments[5]};
        auto running = velmor::selfupdate::LauncherVersion::read(arguments[4]);
        if (!running) return -1;
        auto staged = velmor::selfupdate::stage_newer_build(
            {.server = signed_by,
             .services = services,
             .layout = velmor::selfupdate::InstallLayout(velmor::path_from_utf8(arguments[3])),
             .running = *running,
             .platform = velmor::update_server::kWindowsPlatform,
             .now = std::time(nullptr)});
        if (!staged) return report(velmor::fail(staged.error()));
        // What it did, in place of "ok".
        std::cout << staged.value() << "\npeak-rss-kib " << velmor::test::peak_memory_kib()
                  << std::endl;
        return 0;
    }
    if (operation == "launcher-info" && arguments.size() == 3) {
        auto info = velmor::net::fetch_launcher_info(addresses, services);
        if (!info) return report(velmor::fail(info.error()));
        return report(info->error ? velmor::fail(*info->error) : velmor::success());
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = arguments.empty() ? -1 : run(arguments);
    if (status < 0) {
        std::cerr << "usage: velmor-run-operation extract ZIP TARGET BYTE_BUDGET\n"
                     "       velmor-run-operation install|update|update-twice BASE_URL CA_FILE "
                     "TARGET\n"
                     "       velmor-run-operation launcher-info BASE_URL CA_FILE\n"
                     "       velmor-run-operation hold-lock TARGET\n"
                     "       velmor-run-operation stage-build BASE_URL CA_FILE ROOT "
                     "RUNNING_VERSION PUBLIC_KEY\n";
        return 2;
    }
    return status;
}
