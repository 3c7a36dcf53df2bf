/*
 * Walks a client folder and decides whether it can be released, from names, file types and sizes
 * alone. Each entry first passes the checks that need only itself, and a file that passes joins
 * the list. The checks that need the whole list follow: name lengths, names that collide on
 * Windows, and the presence of the client program. Problems are collected rather than returned at
 * once, so one run shows them all, and a single one refuses the whole tree.
 */
#include "publisher/client_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <system_error>

#include "base/text.h"
#include "base/update_server.h"
#include "publisher/file_digest.h"
#include "publisher/served_files.h"
#include "update/release/manifest_rules.h"
#include "update/release/temporary_path.h"
#include "update/release/windows_names.h"

namespace velmor::publisher {

namespace {

// The longest name a folder holds on Linux's file systems, in bytes, and on NTFS, in UTF-16
// units, of which a UTF-8 name never has more than it has bytes.
constexpr std::size_t kLongestName = 255;

std::string_view last_name(std::string_view path) {
    // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
    return path.substr(path.rfind('/') + 1);
}

bool holds_publisher_temporary_name(std::string_view path) {
    for (std::size_t start = 0; start <= path.size();) {
        // At the last name find gives npos, which min turns into the path's size. For "bin/a" the
        // names are at 0 to 3 and 4 to 5; then start is 6, past the size of 5, and the loop ends.
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (is_publisher_temporary(path.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

// Why a name the tree holds is too long for a name written beside it: the launcher's temporary
// file, or the block index the publisher writes. Empty when both fit.
std::string name_length_problem(const std::string& path, std::uint64_t size,
                                const update::OccupiedPaths& occupied) {
    const std::size_t length = last_name(path).size();
    // The temporary name is worked out against the occupied paths, so the caller must have added
    // every file of the tree before the first call.
    const std::string temporary = update::temporary_path(path, occupied);
    if (last_name(temporary).size() > kLongestName) {
        return "a name of " + std::to_string(length) + " bytes, which the launcher downloads " +
               "under a temporary name of " + std::to_string(last_name(temporary).size()) +
               " bytes (\".vxtmp\"); a name has at most " + std::to_string(kLongestName) +
               " bytes: shorten it";
    }
    const std::size_t index_length = length + update_server::kBlockIndexSuffix.size();
    // The suffix counts only for a file whose size calls for a block index; any other file may use
    // the full 255 bytes.
    if (wants_block_index(size) && index_length > kLongestName) {
        return "a name of " + std::to_string(length) + " bytes, whose block index would be " +
               "named with " + std::to_string(index_length) + " bytes (\"" +
               std::string(update_server::kBlockIndexSuffix) + "\"); a name has at most " +
               std::to_string(kLongestName) + " bytes: shorten it";
    }
    return {};
}

}  // namespace

std::string url_problem(std::string_view path) {
    for (const char c : path) {
        // Where char is signed, the bytes of a UTF-8 letter are negative: 0xC3 would be -61, below
        // 0x20, and "é" would be refused as a control character.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return "holds a control character";
        if (c == '#' || c == '?' || c == '%') {
            return std::string("holds \"") + c +
                   "\", which would change the URL the launcher asks for";
        }
    }
    // Only the end of the whole path is tested: "bin/a b.txt" passes.
    if (path.ends_with(' ')) return "ends with a space, which a URL parser drops";
    // The launcher fetches into names ending so; a listed one would need a second temporary name.
    if (path.ends_with(".vxtmp")) return "ends with \".vxtmp\", the launcher's temporary names";
    return {};
}

std::string windows_problem(std::string_view path) {
    switch (update::windows_name_problem(path)) {
        case update::WindowsNameProblem::None:
            return {};
        case update::WindowsNameProblem::DeviceName:
            return "a device name on Windows (CON, PRN, AUX, NUL, COM1, LPT1 ..., with any "
                   "extension), which cannot be a file or folder there";
        case update::WindowsNameProblem::ForbiddenCharacter:
            return "holds a character Windows refuses in names (< > : \" | ? * \\ or a control "
                   "character)";
        case update::WindowsNameProblem::EndsInDotOrSpace:
            return "a name ends with a dot or a space, which Windows drops";
    }
    return {};
}

Result<std::vector<ClientFile>> list_client_tree(const std::filesystem::path& root) {
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) {
        return fail(root.string() + ": not a folder" + (error ? ": " + error.message() : ""));
    }

    std::vector<ClientFile> files;
    std::map<std::string, std::uint64_t> sizes;
    std::vector<std::string> problems;
    std::filesystem::recursive_directory_iterator walk(root, error);
    for (; !error && walk != std::filesystem::recursive_directory_iterator();
         walk.increment(error)) {
        const std::filesystem::path& entry = walk->path();
        const std::string path = entry.lexically_relative(root).generic_string();
        struct stat status {};
        // lstat looks at the entry itself. With stat a link to a file would pass as that file and
        // never reach the link check below.
        if (::lstat(entry.c_str(), &status) != 0) {
            problems.push_back(path + ": " + std::system_category().message(errno));
            continue;
        }
        if (S_ISDIR(status.st_mode)) continue;
        if (S_ISLNK(status.st_mode)) {
            problems.push_back(path +
                               ": a symbolic link; the launcher installs no links, "
                               "publish the file itself");
            continue;
        }
        if (!S_ISREG(status.st_mode)) {
            problems.push_back(path + ": neither a file nor a folder");
            continue;
        }
        // From here on each check ends with continue, so an entry gets one line at most, for the
        // first rule it breaks, and a refused file never reaches the checks on the whole list.
        if (!is_valid_utf8(path)) {
            problems.push_back(path + ": the name is not UTF-8");
            continue;
        }
        if (!update::is_valid_manifest_path(path)) {
            problems.push_back(path +
                               ": breaks the path rule (files lie under bin/; no \":\", "
                               "no \"\\\", no empty, \".\" or \"..\" name)");
            continue;
        }
        if (const std::string problem = url_problem(path); !problem.empty()) {
            problems.push_back(path + ": " + problem);
            continue;
        }
        if (const std::string problem = windows_problem(path); !problem.empty()) {
            problems.push_back(path + ": " + problem);
            continue;
        }
        // Every name in the path counts, folders too: the walks that build the deploy plan leave
        // such names out.
        if (holds_publisher_temporary_name(path)) {
            problems.push_back(path + ": a name starting with \"" + std::string(kTemporaryPrefix) +
                               "\", which the publisher's temporary files have");
            continue;
        }
        // The mask drops the file type and the special bits: 0104755, a setuid file, becomes 0755.
        files.push_back({path, entry, static_cast<mode_t>(status.st_mode & 0777)});
        sizes.emplace(path, static_cast<std::uint64_t>(status.st_size));
    }
    if (error) problems.push_back(root.string() + ": " + error.message());

    std::sort(files.begin(), files.end(),
              [](const ClientFile& a, const ClientFile& b) { return a.path < b.path; });
    // These views point into the strings held by files, so files must not be sorted, grown or
    // moved from until the collision check below is done.
    std::vector<std::string_view> paths;
    for (const ClientFile& file : files)
        paths.push_back(file.path);
    update::OccupiedPaths occupied;
    for (const ClientFile& file : files)
        update::add_occupied(occupied, file.path);
    for (const ClientFile& file : files) {
        if (const std::string problem = name_length_problem(file.path, sizes[file.path], occupied);
            !problem.empty()) {
            problems.push_back(file.path + ": " + problem);
        }
    }
    for (const auto& [first, second] : update::windows_name_collisions(paths)) {
        problems.push_back(first + " and " + second +
                           ": Windows ignores case and would take them for one name");
    }
    // Looks only at accepted files: a bin/vxc.bin that is a symbolic link gets its own line above
    // and this one as well.
    const bool has_client = std::any_of(files.begin(), files.end(), [](const ClientFile& file) {
        return file.path == update::kClientExecutable;
    });
    // Sorted so that the message does not depend on the order of the walk; the missing client
    // program is added afterwards and so stays last.
    std::sort(problems.begin(), problems.end());
    if (!has_client) {
        problems.push_back("no file bin/vxc.bin in " + root.string() +
                           ": it is the program the launcher starts");
    }
    if (!problems.empty()) {
        std::string text;
        for (const auto& problem : problems)
            text += (text.empty() ? "" : "\n") + problem;
        return fail(text);
    }
    return files;
}

}  // namespace velmor::publisher
