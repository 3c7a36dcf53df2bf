#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/durable_file.h"
#include "base/progress.h"
#include "base/result.h"
#include "update/file_fetcher.h"
#include "update/file_finisher.h"
#include "update/update_plan.h"

namespace velmor::update {

// The run's files, fetched one at a time in order, each finished (flushed, read back, renamed)
// on a thread of its own while the next body arrives. The events stay those of a run that
// finishes each file before the next: a file is announced only once the file before it is in
// place, and a failure of that file stops the next body and removes it. Each folder's renames
// are flushed once, after the last file or the failure: a crash before that may undo some of
// this run's renames, never leave part of a file.
//
// For each file: begin_file(), the transfer asking keep_going(), then hand_over(); after the
// last, finish(). A failure from any of them ends the run.
class FinishingPipeline {
public:
    // Announces the first of `files` files.
    FinishingPipeline(Progress& progress, std::size_t files);

    // File `index` comes next, under `temporary`. Two files may share a temporary name: the
    // next one then waits for the one before to be finished.
    [[nodiscard]] Result<void> begin_file(std::size_t index,
                                          const std::filesystem::path& temporary);
    // Asked between pieces of the current body: announces the file once the file before is in
    // place; false once that file has failed.
    [[nodiscard]] bool keep_going();
    // The current file's transfer has ended: its finishing starts once the file before is in
    // place. That file's failure comes first and removes this one.
    [[nodiscard]] Result<void> hand_over(Result<ReceivedFile> received,
                                         const PendingDownload& file);
    // Waits for the last file to be finished.
    [[nodiscard]] Result<void> finish();

    // The folders the transfers make, flushed with the renames.
    [[nodiscard]] FolderSyncs& new_folders() { return m_new_folders; }

private:
    void announce();
    void flush_folders();
    [[nodiscard]] Result<void> end_run(const std::string& failure);

    Progress& m_progress;
    const std::size_t m_files;
    std::size_t m_current = 0;
    bool m_announced = true;
    std::optional<Result<void>> m_previous_outcome;  // the file before, once announced
    std::filesystem::path m_previous_temporary;
    FolderSyncs m_new_folders;
    FolderSyncs m_renamed_into;  // used by one finishing step at a time
    FileFinisher m_previous;     // last: joined before the folders are flushed for good
};

}  // namespace velmor::update
