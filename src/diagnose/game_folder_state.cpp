/*
 * Turns an update::GameFolder into the report's text lines, and only reads the disk to do so.
 * describe_game_folder first settles whether the root exists and is a directory, and returns early
 * if not; otherwise it gathers one line or group per topic from the helpers above it. Failures to
 * read the version or the serial become text inside their own line, so one damaged item does not
 * hide the others. Two separate walks are made, one of the client folder for the file count and
 * one of the whole root for the leftovers.
 */
#include "diagnose/game_folder_state.h"

#include <cstdio>
#include <system_error>

#include "base/regular_file.h"
#include "base/utf8_path.h"
#include "update/accepted_serial.h"
#include "update/run_lock.h"

namespace velmor::diagnose {

namespace fs = std::filesystem;

namespace {

// A version text is a short line; more is damage.
constexpr std::size_t kMaxVersionBytes = 256;

// Separates four outcomes: unreadable, absent (a successful read that holds no text), damaged, and
// the text in quotes, which make stray spaces visible.
std::string installed_version_line(const update::GameFolder& folder) {
    const std::string prefix =
        "versão instalada (" + std::string(update::kInstalledVersionFile) + "): ";
    // One byte more than the limit is asked for, so that a longer file can be told from one of
    // exactly 256 bytes. The line end counts too: 256 characters and a '\n' make 257 bytes and are
    // reported as damaged.
    auto read = read_regular_file_start(folder.installed_version_file(), kMaxVersionBytes + 1,
                                        LinkAtPath::Refuse);
    if (!read) return prefix + "ilegível: " + read.error();
    if (!read.value()) return prefix + "ausente";
    std::string text = std::move(*read.value());
    if (text.size() > kMaxVersionBytes) return prefix + "danificada: mais de 256 bytes";
    // Strips every trailing line end, "\r\n" included, so a file of nothing but line ends falls
    // into the empty case below.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty()) return prefix + "danificada: vazia";
    return prefix + "\"" + text + "\"";
}

// The result holds an optional: an error means unreadable, an empty optional means that no serial
// was accepted yet.
std::string accepted_serial_line(const update::GameFolder& folder) {
    const std::string prefix = "série aceita (" + std::string(update::kAcceptedSerialFile) + "): ";
    auto serial = folder.accepted_serial();
    if (!serial) return prefix + "ilegível: " + serial.error();
    if (!serial.value()) return prefix + "nenhuma";
    return prefix + std::to_string(*serial.value());
}

// Judges by name alone. The extraction prefix and the ".vxtmp" suffix count at any depth, while
// the two fixed names count only directly in the root, so a client file of the same name deeper
// down is not taken for a leftover.
bool is_leftover(const fs::path& path, const fs::path& root) {
    const std::string name = utf8_of(path.filename());
    if (name.starts_with(update::kExtractionTemporaryPrefix)) return true;
    // The suffix is 6 characters long, so "a.vxtmp" counts and a file named just ".vxtmp" does
    // not.
    if (name.size() > 6 && name.ends_with(".vxtmp")) return true;
    if (path.parent_path() != root) return false;
    return name == update::kBootstrapTemporaryFile || name == update::kFrameTemporaryFile;
}

// A path below the root as the manifest writes one: with '/' on every system.
std::string shown_relative(const fs::path& path, const fs::path& root) {
    const std::u8string text = path.lexically_relative(root).generic_u8string();
    return std::string(text.begin(), text.end());
}

// The files under `folder` and the leftovers among them, walked without following links.
struct Walk {
    std::size_t files = 0;
    std::vector<std::string> leftovers;  // the first kListedLeftovers, relative to the root
    std::size_t leftover_count = 0;
    std::optional<std::string> failure;
};

// Counts regular files only: a link is judged as itself and skipped, and a directory that denies
// access is passed over without ending the walk.
Walk walk(const fs::path& folder, const fs::path& root) {
    Walk seen;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error) break;
        if (!fs::is_regular_file(status)) continue;
        ++seen.files;
        if (!is_leftover(it->path(), root)) continue;
        // The count goes up for every leftover, the list stops at the limit: the 21st is counted
        // but not named.
        if (seen.leftover_count++ < kListedLeftovers)
            seen.leftovers.push_back(shown_relative(it->path(), root));
    }
    // A missing folder is no failure but a walk of zero files; the caller says on its own that
    // bin/ is absent.
    if (error && error != std::errc::no_such_file_or_directory) seen.failure = error.message();
    return seen;
}

// 1610612736 bytes give "1.5 GiB (1610612736 bytes)".
std::string size_text(std::uintmax_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f GiB (%ju bytes)",
                  static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0), bytes);
    return text;
}

// The volume of the folder, or of the nearest folder above it that exists.
std::string free_space_line(const fs::path& root) {
    // Climbs until something exists. The parent of a relative path such as "jogo" is the empty
    // path, which ends the loop and is then asked about as ".".
    fs::path at = root;
    std::error_code error;
    while (!fs::exists(at, error) && at.has_relative_path() && at != at.parent_path())
        at = at.parent_path();
    const fs::space_info space = fs::space(at.empty() ? fs::path(".") : at, error);
    if (error) return "espaço livre no volume: desconhecido: " + error.message();
    return "espaço livre no volume: " + size_text(space.available);
}

}  // namespace

std::vector<std::string> describe_game_folder(const update::GameFolder& folder) {
    const fs::path& root = folder.root();
    std::vector<std::string> lines{"pasta: " + utf8_of(root)};
    std::error_code error;
    // The root itself is not followed either: a link in its place is reported as not being a
    // folder.
    const fs::file_status status = fs::symlink_status(root, error);
    if (!fs::exists(status)) {
        lines.push_back("a pasta não existe: o jogo nunca foi instalado aqui");
        lines.push_back(free_space_line(root));
        return lines;
    }
    if (!fs::is_directory(status)) {
        lines.push_back("danificada: não é uma pasta");
        return lines;
    }
    lines.push_back(installed_version_line(folder));
    lines.push_back(accepted_serial_line(folder));

    const Walk client = walk(folder.client_folder(), root);
    std::string bin_line = "arquivos em bin/: " + std::to_string(client.files);
    if (fs::symlink_status(folder.client_folder(), error).type() == fs::file_type::not_found)
        bin_line += " (bin/ ausente)";
    if (client.failure) bin_line += " (percurso interrompido: " + *client.failure + ")";
    lines.push_back(bin_line);
    lines.push_back(
        std::string("arquivo de trava (") + std::string(update::kLockFile) + "): " +
        (fs::exists(fs::symlink_status(root / update::kLockFile, error)) ? "presente" : "ausente"));

    // This walk covers bin/ again, so the leftovers found by the first walk are not added to
    // these.
    const Walk all = walk(root, root);
    if (all.leftover_count == 0) {
        lines.push_back("restos de execuções interrompidas: nenhum");
    } else {
        lines.push_back("restos de execuções interrompidas: " + std::to_string(all.leftover_count));
        for (const std::string& path : all.leftovers)
            lines.push_back("  " + path);
        // With 23 leftovers, 20 are named and this line says "… e mais 3".
        if (all.leftover_count > all.leftovers.size())
            lines.push_back("  … e mais " +
                            std::to_string(all.leftover_count - all.leftovers.size()));
    }
    lines.push_back(free_space_line(root));
    return lines;
}

}  // namespace velmor::diagnose
