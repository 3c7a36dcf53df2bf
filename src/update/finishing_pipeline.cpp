#include "update/finishing_pipeline.h"

#include <future>
#include <optional>
#include <string>
#include <utility>

#include "base/sha256.h"
#include "update/file_finisher.h"
#include "update/verify_local_file.h"

namespace velmor::update {

namespace {

// Flushes a received file, checks it and renames it into place.
Result<void> finish_file(ReceivedFile& received, const PendingDownload& file,
                         FolderSyncs& folder_syncs) {
    const std::string& path = file.path;
    DurableFile& output = received.output;
    if (auto synced = output.sync(); !synced) return fail("sync " + path + ": " + synced.error());

    if (to_hex(received.body.digest) != file.hash) {
        output.abandon();
        return fail("integridade falhou em " + path +
                    " — instalação anterior preservada, tente de novo");
    }
    // Read back what reached the disk, not what went through memory.
    auto check = verify_local_file(output.path(), file.size, file.hash);
    if (!check)
        return fail("atualizar " + path + ": " + check.error() + "; arquivo anterior preservado");
    if (!check.value()) {
        return fail("atualizar " + path +
                    ": download nao confere com o manifest; arquivo anterior preservado");
    }

    // Rename only after both checks: the old file survives every failure before this point.
    if (auto committed = output.commit(folder_syncs); !committed) {
        return fail("atualizar " + path + ": " + committed.error() +
                    "; arquivo anterior preservado");
    }
    return success();
}

// The protocol fetch_in_order drives for each file: begin_file(), the transfer asking
// keep_going(), then hand_over(); after the last, finish(). A failure from any of them ends the
// run.
class FinishingPipeline {
public:
    // Announces the first of `files` files.
    FinishingPipeline(Progress& progress, std::size_t files);

    // File `index` comes next, under `temporary`.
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

FinishingPipeline::FinishingPipeline(Progress& progress, std::size_t files)
    : m_progress(progress), m_files(files) {
    m_progress.file_started(0, m_files);
}

void FinishingPipeline::announce() {
    m_previous_outcome = m_previous.wait();
    if (*m_previous_outcome) m_progress.file_started(m_current, m_files);
    m_announced = true;
}

void FinishingPipeline::flush_folders() {
    m_new_folders.flush();
    m_renamed_into.flush();
}

Result<void> FinishingPipeline::end_run(const std::string& failure) {
    flush_folders();
    return fail(failure);
}

Result<void> FinishingPipeline::begin_file(std::size_t index,
                                           const std::filesystem::path& temporary) {
    m_current = index;
    m_announced = index == 0;
    m_previous_outcome.reset();
    if (!m_announced && temporary == m_previous_temporary) {
        announce();
        if (!*m_previous_outcome) return end_run(m_previous_outcome->error());
    }
    m_previous_temporary = temporary;
    return success();
}

bool FinishingPipeline::keep_going() {
    if (!m_announced && m_previous.done()) announce();
    return !m_previous_outcome || m_previous_outcome->ok();
}

Result<void> FinishingPipeline::hand_over(Result<ReceivedFile> received,
                                          const PendingDownload& file) {
    if (!m_announced) announce();
    if (m_previous_outcome && !*m_previous_outcome) {
        if (received) received->output.abandon();
        return end_run(m_previous_outcome->error());
    }
    if (!received) return end_run(received.error());
    m_previous.start(std::packaged_task<Result<void>()>(
        [this, &file, arrived = std::move(received).value()]() mutable {
            return finish_file(arrived, file, m_renamed_into);
        }));
    return success();
}

Result<void> FinishingPipeline::finish() {
    auto last = m_previous.wait();
    if (!last) return end_run(last.error());
    flush_folders();
    return success();
}

}  // namespace

Result<void> fetch_in_order(Progress& progress, const std::vector<PendingDownload>& files,
                            const TemporaryOf& temporary_of, const ReceiveFile& receive) {
    FinishingPipeline finishing(progress, files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::filesystem::path temporary = temporary_of(files[i]);
        if (auto begun = finishing.begin_file(i, temporary); !begun) return fail(begun.error());
        auto received = receive(files[i], temporary, finishing.new_folders(),
                                [&] { return finishing.keep_going(); });
        if (auto handed = finishing.hand_over(std::move(received), files[i]); !handed)
            return fail(handed.error());
    }
    return finishing.finish();
}

}  // namespace velmor::update
