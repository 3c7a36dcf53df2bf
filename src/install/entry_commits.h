#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/durable_file.h"
#include "base/result.h"
#include "base/worker_threads.h"

namespace velmor::install {

// The extracted entries' files, flushed on threads of their own while the next entries are
// inflated, and renamed into place one by one in the order they were handed over, each only once
// its data is on the disk. Several flushes under way keep the disk busy with several writes at
// once; one after the other, each waits for its own. A failure is reported for the first entry
// in that order that failed; the entries before it are in place, the files after it are removed.
class EntryCommits {
public:
    explicit EntryCommits(FolderSyncs& folder_syncs);
    // Waits for the flushes under way; files not renamed by then are removed.
    ~EntryCommits();
    EntryCommits(const EntryCommits&) = delete;
    EntryCommits& operator=(const EntryCommits&) = delete;

    // Hands over a written entry (`name` as the package calls it, for the failure's text). When
    // too many are under way, first renames the oldest ones. Fails like the entry it renamed.
    [[nodiscard]] Result<void> add(DurableFile file, std::string name);
    // Renames every entry handed over, in order: after it, the extraction's files are all in
    // place. Needed before looking at a path an entry may be about to take.
    [[nodiscard]] Result<void> finish();
    // Whether the failed entry's write or flush found the disk or the quota full.
    [[nodiscard]] bool lacked_space() const { return m_lacked_space; }

private:
    struct Entry;
    void flush_entries();
    Result<void> rename_oldest();

    FolderSyncs& m_folder_syncs;
    // The first entry that failed; from then on nothing is renamed and every call fails with it.
    std::optional<std::string> m_failure;
    bool m_lacked_space = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Handed over, not renamed yet. Only the caller's thread changes it, under the mutex.
    std::deque<std::shared_ptr<Entry>> m_in_order;
    std::deque<std::shared_ptr<Entry>> m_to_flush;  // not taken by a flushing thread yet
    bool m_stopping = false;
    WorkerThreads m_flushers;  // last: joined first, while the rest still stands
};

}  // namespace velmor::install
