/*
 * Turns results into JSON objects, formats the whole report as text and replaces the report file
 * with it. An absent error becomes null, so its key is present either way.
 */
#include "selftest/report.h"

#include "base/durable_file.h"

namespace velmor::selftest {

namespace {

constexpr mode_t kReportMode = 0644;

nlohmann::json error_or_null(const std::optional<std::string>& error) {
    return error ? nlohmann::json(*error) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json to_report_object(const net::LauncherInfo& info) {
    return {{"error", error_or_null(info.error)},
            {"hash", info.hash},
            {"ok", info.ok},
            {"server", info.server},
            {"size", info.size},
            {"version", info.version}};
}

nlohmann::json to_report_object(const net::ServerStatus& status) {
    return {{"error", error_or_null(status.error)},
            {"ok", status.ok},
            {"players_online", status.players_online}};
}

std::string format_report(const nlohmann::json& report) {
    // Bytes that are not valid UTF-8 come out as the replacement character; the library's default
    // handler would throw, and no report would be written.
    return report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool write_report(const std::filesystem::path& file, const std::string& text) {
    // Replaced whole, so a reader never sees half a report.
    return replace_file(file, text, kReportMode).ok();
}

}  // namespace velmor::selftest
