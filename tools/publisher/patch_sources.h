#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "publisher/release_history.h"

namespace velmor::publisher {

// The members a file's record in the manifest gains beside "size" and "hash" (docs/
// release-format.md, "Patches and compressed forms"): its compressed form and its patches.
inline constexpr const char* kCompressedFormMember = "zstd";
inline constexpr const char* kPatchesMember = "patches";

// The releases a new one patches from: the history's last `kept_manifests - 1` entries before
// it, those whose objects the collection keeps beside its own. A release whose manifest is the
// latest entry's once the frame members are left out of both (the same release published again,
// to sign it anew) comes after the entries before that one, so that it gets the same patches and
// its manifest byte for byte again.
[[nodiscard]] Result<std::vector<ReleaseHistory::Entry>> releases_before(
    const ReleaseHistory& history, std::size_t kept_manifests,
    std::string_view manifest_without_frames);

// One version of a client file, as a manifest lists it.
struct FileVersion {
    std::string hash;
    std::uint64_t size = 0;
    friend bool operator<(const FileVersion& a, const FileVersion& b) { return a.hash < b.hash; }
};

// A frame an earlier release already lists, by what it gives.
struct ListedFrame {
    std::string hash;
    std::uint64_t size = 0;
};

// What the releases before tell about each path: the versions a patch may start from, and the
// frames they already list (so that a file that did not change is not compressed again).
struct PatchSources {
    std::map<std::string, std::vector<FileVersion>> versions;  // by path, ordered by hash
    std::map<std::string, ListedFrame> compressed_forms;       // by the file's SHA-256
    // by the new file's SHA-256 and the old one's
    std::map<std::pair<std::string, std::string>, ListedFrame> patches;
};

// Reads `releases` (manifests this publisher wrote) for the versions of every path and the frames
// listed in `known` (usually those and the latest entry); a failure names the entry it cannot
// read, since its frames could otherwise not be told either.
[[nodiscard]] Result<PatchSources> patch_sources(const std::vector<ReleaseHistory::Entry>& releases,
                                                 const std::vector<ReleaseHistory::Entry>& known);

}  // namespace velmor::publisher
