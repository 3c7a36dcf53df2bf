#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "net/launcher_info.h"
#include "net/server_status.h"

namespace velmor::selftest {

// Report objects keep their keys in ascending byte order (nlohmann::json's own order).
[[nodiscard]] nlohmann::json to_report_object(const net::LauncherInfo& info);
[[nodiscard]] nlohmann::json to_report_object(const net::ServerStatus& status);

// Two-space indentation, ": " after keys, raw UTF-8, "{}" for an empty object, no line break
// after the last brace.
[[nodiscard]] std::string format_report(const nlohmann::json& report);

// Replaces the file's content with the text. False when it cannot be written.
bool write_report(const std::filesystem::path& file, const std::string& text);

}  // namespace velmor::selftest
