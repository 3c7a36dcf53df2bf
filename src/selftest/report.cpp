#include "selftest/report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace velmor::selftest {

namespace {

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
    return report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool write_report(const std::filesystem::path& file, const std::string& text) {
    // Written beside the report and renamed over it, so a reader never sees half a report.
    std::string temporary = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    bool written = ::fchmod(fd, 0644) == 0;
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    written = ::close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace velmor::selftest
