#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::update {

// A file's record under "files" may offer its bytes as zstd frames too, each an immutable object
// at client/objects/<the frame's SHA-256> (only in a manifest with "objects": "sha256"):
//   "zstd": {"hash": "<sha256 of the frame>", "size": <frame bytes>}
//       one frame of the whole file;
//   "patches": [{"from": "<sha256 of an old file>", "hash": "<sha256 of the frame>",
//                "size": <frame bytes>}, ...]
//       one frame per old version, which decodes against that old file's exact bytes.
// Both sit under the release signature with the rest of the record. The file's own "hash" and
// "size" still judge what comes out of a frame (update/patches/frame_file.h).
inline constexpr const char* kZstdMember = "zstd";
inline constexpr const char* kPatchesMember = "patches";

// A frame as the manifest names it.
struct FrameObject {
    std::string hash;  // lower-case, 64 digits
    std::uint64_t size = 0;
};

// A frame that turns the old file whose SHA-256 is `from` into the listed one.
struct FilePatch {
    std::string from;  // lower-case, 64 digits
    FrameObject frame;
};

// What a record offers beside the file itself. A member or entry that breaks its rules is left
// out and said why in `unusable`, for the log: it costs only that way of fetching the file,
// never the file, which is fetched whole as before.
struct CompressedForms {
    std::optional<FrameObject> zstd;
    std::vector<FilePatch> patches;  // in the record's order, each "from" once
    std::vector<std::string> unusable;

    // The patch that applies to an old file whose SHA-256 is `old_hash` (lower-case), or none.
    [[nodiscard]] const FilePatch* patch_from(std::string_view old_hash) const;
};

// Reads "zstd" (an object with "size", then "hash": unsigned, 64 hexadecimal digits lower-cased
// first, as a file's own) and "patches" (a list of such objects with a "from" of the same
// kind). Never fails: a record without either member offers nothing.
[[nodiscard]] CompressedForms read_compressed_forms(const nlohmann::json& record);

}  // namespace velmor::update
