#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/durable_file.h"
#include "base/progress.h"
#include "base/result.h"
#include "update/received_file.h"
#include "update/update_plan.h"

namespace velmor::update {

// Receives one file under its temporary name (making its folders, the new ones joining
// `new_folders`), asking `keep_going` between pieces of the body; a body stopped that way leaves
// nothing behind.
using ReceiveFile = std::function<Result<ReceivedFile>(
    const PendingDownload& file, const std::filesystem::path& temporary, FolderSyncs& new_folders,
    const std::function<bool()>& keep_going)>;
// Where a file is received before it replaces itself.
using TemporaryOf = std::function<std::filesystem::path(const PendingDownload& file)>;

// The run's files, fetched one at a time in order, each finished (flushed, read back, renamed)
// on a thread of its own while the next body arrives. The events stay those of a run that
// finishes each file before the next: a file is announced only once the file before it is in
// place, and a failure of that file stops the next body and removes it. Two files may share a
// temporary name: the next one then waits for the one before to be finished. Each folder's
// renames are flushed once, after the last file or the failure: a crash before that may undo
// some of this run's renames, never leave part of a file. The first failure ends the run.
[[nodiscard]] Result<void> fetch_in_order(Progress& progress,
                                          const std::vector<PendingDownload>& files,
                                          const TemporaryOf& temporary_of,
                                          const ReceiveFile& receive);

}  // namespace velmor::update
