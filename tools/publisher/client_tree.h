#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velmor::publisher {

// One regular file of a client tree.
struct ClientFile {
    std::string path;              // the manifest path: relative, "/" separated
    std::filesystem::path source;  // where it is read from
    mode_t mode = 0644;            // permission bits, without setuid, setgid and sticky
};

// Why a path the manifest accepts would still not reach a player: the launcher puts the path
// into a URL as it is, so "#", "?" and "%" change what is requested, and a URL parser drops
// control characters and a trailing space. Empty when the path is fetchable.
[[nodiscard]] std::string url_problem(std::string_view path);

// Why Windows could not hold the path as it is named (update/release/windows_names.h): one release
// serves both systems. Empty when it can.
[[nodiscard]] std::string windows_problem(std::string_view path);

// Every file of the tree rooted at `root`, in ascending byte order of their paths. Refuses, with
// one line per offending entry, what the launcher would refuse or could not fetch: a path
// breaking the manifest path rule (everything must lie under "bin/"), a name that is not UTF-8
// or not fetchable by URL, a name Windows cannot hold, a name of the publisher's temporaries, a
// name too long for the launcher's temporary name or the block index beside it, a symbolic link,
// anything that is neither a file nor a folder; two paths Windows would take for one; and a tree
// without "bin/vxc.bin".
// Reads no file content.
[[nodiscard]] Result<std::vector<ClientFile>> list_client_tree(const std::filesystem::path& root);

}  // namespace velmor::publisher
