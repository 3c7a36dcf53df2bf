/*
 * Gathers the results of several checks into one JSON report and writes it to the temporary
 * folder. The launcher record and then the server status are fetched whatever the mode, which adds
 * at most one further test under its own key. The overload without a place only finds the
 * temporary folder and hands over to the other.
 */
#include "selftest/selftest.h"

#include <system_error>

#include "net/launcher_info.h"
#include "net/server_status.h"
#include "selftest/download_test.h"
#include "selftest/install_test.h"
#include "selftest/report.h"

namespace velmor::selftest {

void run_selftest(Progress& progress, const ServerAddresses& server,
                  const ProcessServices& services, const std::string& mode,
                  const SelftestPlace& place) {
    // A client that cannot be built at all ends the run without a report.
    auto info = net::fetch_launcher_info(server, services);
    if (!info) return;
    auto status = net::check_status(server, services);
    if (!status) return;

    nlohmann::json report = {{"launcher_info", to_report_object(info.value())},
                             {"status", to_report_object(status.value())}};
    // Any other mode text is accepted and gives a report with just the two sections above.
    if (mode == "download") {
        report["download"] = run_download_test(server, services, place.temp_folder);
    } else if (mode == "install") {
        report["install"] = run_install_test(progress, server, services, place.environment);
    }
    // Nobody is there to hear about a report that cannot be written.
    (void)write_report(place.temp_folder / kReportFile, format_report(report));
}

void run_selftest(Progress& progress, const ServerAddresses& server,
                  const ProcessServices& services, const std::string& mode,
                  const EnvironmentLookup& environment) {
    std::error_code error;
    std::filesystem::path temp_folder = std::filesystem::temp_directory_path(error);
    // Without a temporary folder there is nowhere to put a report, so no request is made either.
    if (error) return;
    run_selftest(progress, server, services, mode, {std::move(temp_folder), environment});
}

}  // namespace velmor::selftest
