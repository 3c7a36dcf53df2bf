#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "update/blocks/advertised_indices.h"
#include "update/release/compressed_forms.h"
#include "update/release/manifest_rules.h"
#include "update/release/temporary_path.h"

namespace velmor::update {

// A file first built from the blocks of the copy at its place and ranges of the new one: the
// manifest advertises the file's block index and a copy of it stands there.
struct BlockWay {
    AdvertisedIndex index;
    std::uint32_t block_size = 0;
};

// How a file that must be fetched is fetched, the ways tried in this order, each after any
// trouble with the one before: the offered patch from exactly the bytes at the file's place
// (published only when smaller than the file compressed; the copy is hashed for it only when
// the file is fetched, so a plan that is not applied reads nothing more); the blocks of that
// copy and ranges of the new file, given up for the compressed file when the ranges alone
// would fetch more; the file compressed whole; the file itself. Whatever the way, the result is
// judged by the manifest's size and SHA-256 before it replaces anything.
struct FileWay {
    std::optional<BlockWay> blocks;
    CompressedForms forms;  // what the record offers beside the file
};

// One file that must be fetched: its checked manifest record (path, exact size, lower-case
// SHA-256) and its way.
struct PendingDownload : ManifestFile {
    FileWay way{};
};

struct UpdatePlan {
    std::string version;
    std::vector<PendingDownload> pending;  // ascending byte order of the paths
    OccupiedPaths occupied;                // every listed path and its folders
};

// Whether the copy on disk of a checked manifest file is current.
using LocalCheck = std::function<Result<bool>(const ManifestFile& file)>;

// The manifest's files as the examination takes them: checked records in ascending path order,
// up to the first record that breaks a rule, whose failure ends the examination there.
struct ListedFiles {
    std::string version;
    std::vector<ManifestFile> files;
    std::optional<std::string> fault;
};

// Checks the top level ("files", the client executable, "version") and every record in order,
// then whether this system can hold the checked records' paths (update/release/system_names.h),
// which refuses the whole list.
[[nodiscard]] Result<ListedFiles> read_listed_files(const nlohmann::json& manifest);

// Examines the listed files in order through the check, stopping at the first failure (a check
// that fails, then the first faulty record). Writes nothing: the check decides what is current.
[[nodiscard]] Result<UpdatePlan> plan_update(const ListedFiles& listed,
                                             const LocalCheck& is_current);

// Both steps, as one examination in ascending path order.
[[nodiscard]] Result<UpdatePlan> plan_update(const nlohmann::json& manifest,
                                             const LocalCheck& is_current);

}  // namespace velmor::update
