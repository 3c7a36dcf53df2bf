#include "install/entry_commits.h"

#include <optional>

namespace velmor::install {

namespace {

// Flushes wait for the disk, not for a core: more of them than cores still gain (2,000 entries of
// 512 KiB: 3.4 s with two, 2.7-3.0 s with four, no better with eight or sixteen).
constexpr std::size_t kFlushThreads = 4;
// Entries under way at most: each holds its file open until it is flushed.
constexpr std::size_t kMostUnderWay = 32;

}  // namespace

struct EntryCommits::Entry {
    DurableFile file;
    std::string name;
    std::optional<Result<void>> flushed;  // guarded by the mutex
};

EntryCommits::EntryCommits(FolderSyncs& folder_syncs) : m_folder_syncs(folder_syncs) {
    // With no thread to be had, rename_oldest() flushes on the caller's thread.
    m_flushers.start(kFlushThreads, [this](const std::stop_token&) { flush_entries(); });
}

EntryCommits::~EntryCommits() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_flushers.join();  // the entries left then go, and their files with them
}

void EntryCommits::flush_entries() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [&] { return m_stopping || !m_to_flush.empty(); });
        if (m_stopping) return;
        std::shared_ptr<Entry> entry = std::move(m_to_flush.front());
        m_to_flush.pop_front();
        lock.unlock();
        Result<void> flushed = entry->file.sync();
        lock.lock();
        entry->flushed.emplace(std::move(flushed));
        m_changed.notify_all();
    }
}

Result<void> EntryCommits::add(DurableFile file, std::string name) {
    {
        std::lock_guard lock(m_mutex);
        auto entry = std::make_shared<Entry>(Entry{std::move(file), std::move(name), std::nullopt});
        m_in_order.push_back(entry);
        m_to_flush.push_back(std::move(entry));
    }
    m_changed.notify_all();
    while (m_in_order.size() > kMostUnderWay) {
        if (auto renamed = rename_oldest(); !renamed) return renamed;
    }
    return success();
}

Result<void> EntryCommits::finish() {
    while (!m_in_order.empty()) {
        if (auto renamed = rename_oldest(); !renamed) return renamed;
    }
    return success();
}

Result<void> EntryCommits::rename_oldest() {
    if (m_failure) return fail(*m_failure);
    std::shared_ptr<Entry> entry;
    {
        std::unique_lock lock(m_mutex);
        entry = m_in_order.front();
        if (m_flushers.size() == 0 && !entry->flushed) {
            // Flushed here, in order, when no thread could be started.
            m_to_flush.pop_front();
            entry->flushed.emplace(entry->file.sync());
        }
        m_changed.wait(lock, [&] { return entry->flushed.has_value(); });
        m_in_order.pop_front();
    }
    // The flush's outcome first; a flushed file's commit only renames it.
    Result<void> done = std::move(*entry->flushed);
    if (done) done = entry->file.commit(m_folder_syncs);
    if (!done) {
        // Nothing after a failed entry is renamed: the files under way go with this object.
        m_failure = entry->name + ": " + done.error();
        m_lacked_space = entry->file.lacked_space();
        return fail(*m_failure);
    }
    return success();
}

}  // namespace velmor::install
