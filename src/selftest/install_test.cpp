/*
 * Runs a real install or update in a directory named by an environment variable and reduces the
 * outcome to a small JSON object. The variable must be set, valid UTF-8 and an absolute path
 * before any folder is made. A value that is not valid UTF-8 is rendered through quoted_value, so
 * that the error text itself stays printable.
 */
#include "selftest/install_test.h"

#include <cstdio>
#include <filesystem>

#include "base/make_folders.h"
#include "base/result.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "install/install_or_update.h"
#include "update/game_folder.h"

namespace velmor::selftest {

namespace {

Result<std::string> install_and_update(Progress& progress, const ServerAddresses& server,
                                       const ProcessServices& services,
                                       const EnvironmentLookup& environment) {
    const std::optional<std::string> value = environment(kTestDirectoryVariable);
    if (!value) return fail("environment variable not found");
    if (!is_valid_utf8(*value)) {
        return fail("environment variable was not valid unicode: " + quoted_value(*value));
    }
    const std::filesystem::path directory = path_from_utf8(*value);
    // An empty value ends here too, since an empty path is not absolute.
    if (!directory.is_absolute()) return fail("pasta de teste deve ser absoluta");

    if (auto made = make_folders(directory); !made) return fail(made.error());
    // Not used again, but it must stay in scope: it holds the folder's lock until the install
    // below has returned.
    auto folder = update::GameFolder::for_run(directory);
    if (!folder) return fail(folder.error());
    return install::install_or_update(progress, server, services, directory);
}

}  // namespace

std::string quoted_value(std::string_view value) {
    std::string text = "\"";
    std::size_t i = 0;
    while (i < value.size()) {
        // Unsigned, because plain char may be signed and bytes from 0x80 up would then compare as
        // negative.
        const auto byte = static_cast<unsigned char>(value[i]);
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else if (byte >= 0x80) {
            // Keep a whole valid UTF-8 sequence; escape a stray byte.
            std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            // The bytes C3 A9 are kept as they stand. A C3 at the end of the value has no room for
            // its second byte and becomes \xC3; only that byte is consumed, so the scan resumes
            // right after it.
            if (length > 1 && i + length <= value.size() &&
                is_valid_utf8(value.substr(i, length))) {
                text.append(value.substr(i, length));
                i += length;
                continue;
            }
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u{%x}", byte);
            text += escape;
        }
        ++i;
    }
    return text + "\"";
}

nlohmann::json run_install_test(Progress& progress, const ServerAddresses& server,
                                const ProcessServices& services,
                                const EnvironmentLookup& environment) {
    auto version = install_and_update(progress, server, services, environment);
    if (!version) return {{"error", version.error()}, {"ok", false}};
    return {{"ok", true}, {"version", version.value()}};
}

}  // namespace velmor::selftest
