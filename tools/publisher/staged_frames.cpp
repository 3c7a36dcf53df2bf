/*
 * Makes zstd frames for staged client files: a compressed form where it saves enough, and patches
 * from older versions where they are smaller than the alternative download. Threads claim files by
 * index and give each its own FrameStager and its own result slot, and the slots are merged in
 * tree order after the threads have joined. For a frame, an object listed earlier is tried first;
 * otherwise a new one is written aside, measured, flushed and decoded again before it is kept. The
 * staged copies must still be at their temporary paths, since the content is mapped from there.
 * The frames written here stay on disk until drop_staged_frames abandons them.
 */
#include "publisher/staged_frames.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "base/sha256.h"
#include "publisher/mapped_file.h"
#include "publisher/served_files.h"
#include "publisher/zstd_frames.h"

namespace velmor::publisher {

namespace {

// The name a frame is written aside under is the served files' temporary one, beside this
// placeholder in the objects' folder; its own name is known once it is made.
constexpr std::string_view kAsideName = "frame";

nlohmann::json record_of(const ListedFrame& frame) {
    return {{"hash", frame.hash}, {"size", frame.size}};
}

// Handles one file and writes to the StagedFrames it was given, without locks, so two threads must
// not share that object. The sources and the store are shared between threads but are reached
// through const references. All three are held by reference and must outlive the stager.
class FrameStager {
public:
    FrameStager(const PatchSources& sources, const ObjectStore& store, StagedFrames& staged)
        : m_sources(sources), m_store(store), m_staged(staged) {}

    Result<void> stage(const std::string& path, const StagedPiece& file) {
        auto content = MappedFile::map(file.file.path());
        if (!content) return fail(content.error());
        // The record to be published already carries the size taken at staging, so a copy of
        // another length would give frames that disagree with it.
        if (content->bytes().size() != file.size) {
            return fail(file.destination.string() + ": changed while the release was published");
        }
        nlohmann::json members = nlohmann::json::object();
        auto form = compressed_form(file, content->bytes());
        if (!form) return fail(path + ": " + form.error());
        if (form.value()) {
            members[kCompressedFormMember] = record_of(*form.value());
            ++m_staged.compressed_forms;
            m_staged.compressed_bytes += form.value()->size;
        }
        // A patch must beat what a launcher would fetch without it.
        const std::uint64_t to_beat = form.value() ? form.value()->size : file.size;
        nlohmann::json patches = nlohmann::json::array();
        const auto versions = m_sources.versions.find(path);
        if (versions != m_sources.versions.end()) {
            for (const FileVersion& old : versions->second) {
                // A launcher holding this version already has the file's bytes, so there is
                // nothing to patch.
                if (old.hash == file.hash) continue;
                auto patch = patch_from(path, old, file, content->bytes(), to_beat);
                if (!patch) return fail(path + ": " + patch.error());
                // An empty optional is no failure: the old version was unusable or the patch too
                // large, and the next version is tried.
                if (!patch.value()) continue;
                patches.push_back({{"from", old.hash},
                                   {"hash", patch.value()->hash},
                                   {"size", patch.value()->size}});
                ++m_staged.patches;
                m_staged.patch_bytes += patch.value()->size;
            }
        }
        // Empty members are left out, so a path with neither a compressed form nor a patch does
        // not appear in the result.
        if (!patches.empty()) members[kPatchesMember] = std::move(patches);
        if (!members.empty()) m_staged.members[path] = std::move(members);
        return success();
    }

private:
    // A frame an earlier release listed whose object is still there with its bytes.
    std::optional<ListedFrame> reusable(const ListedFrame& frame) {
        // A failed lookup is treated like an absent object: the frame is made again instead of
        // stopping the release.
        auto presence = m_store.look_up(frame.hash, frame.size);
        if (!presence || presence.value() != ObjectStore::Presence::Present) return std::nullopt;
        m_staged.reused.push_back(frame);
        return frame;
    }

    Result<std::optional<ListedFrame>> compressed_form(const StagedPiece& file,
                                                       std::string_view content) {
        // The key is the hash of the content, not the path, so a file that was moved or renamed
        // still finds its earlier compressed form.
        const auto listed = m_sources.compressed_forms.find(file.hash);
        if (listed != m_sources.compressed_forms.end()) {
            if (auto frame = reusable(listed->second)) return std::optional(*frame);
        }
        // The empty reference tells check_frame that this frame must decode without an old file.
        return keep_if(
            [&](DurableFile& out) { return write_compressed_form(content, out); },
            [&](std::uint64_t frame_size) { return worth_listing(file.size, frame_size); }, {},
            file);
    }

    Result<std::optional<ListedFrame>> patch_from(const std::string& path, const FileVersion& old,
                                                  const StagedPiece& file, std::string_view content,
                                                  std::uint64_t to_beat) {
        // The pair is the new hash first, then the old one. Swapping them would look up the patch
        // for the opposite direction.
        const auto listed = m_sources.patches.find({file.hash, old.hash});
        if (listed != m_sources.patches.end()) {
            if (auto frame = reusable(listed->second)) return std::optional(*frame);
        }
        // Records the reason and returns an empty optional inside a successful result, which is
        // what lets stage go on with the remaining versions.
        const auto unusable = [&](const std::string& why) {
            m_staged.unusable_sources.push_back(old.hash + " to " + path + ": " + why);
            return std::optional<ListedFrame>();
        };
        // Asked before the object is opened, because write_patch would refuse these sizes with an
        // error, and an error here fails the whole release.
        if (!can_patch(old.size, file.size)) {
            return unusable("old and new together are more than a patch's window holds");
        }
        const std::filesystem::path object = m_store.folder() / old.hash;
        std::error_code error;
        // The error_code form does not throw, and a status that could not be determined counts as
        // not existing. Links are not followed, so a dangling link passes this test and is left to
        // the mapping below.
        if (!std::filesystem::exists(std::filesystem::symlink_status(object, error))) {
            return unusable("no object " + object.string() + " (gone)");
        }
        auto reference = MappedFile::map(object);
        if (!reference) return unusable(reference.error());
        // A launcher applies the patch to the exact old bytes, so a patch made from anything else
        // would be useless to it. The size is compared first, which spares hashing an object of
        // the wrong length.
        if (reference->bytes().size() != old.size || sha256_hex(reference->bytes()) != old.hash) {
            return unusable("the object " + object.string() +
                            " holds other bytes than its name says");
        }
        return keep_if(
            [&](DurableFile& out) { return write_patch(reference->bytes(), content, out); },
            [&](std::uint64_t frame_size) { return frame_size < to_beat; }, reference->bytes(),
            file);
    }

    // Writes a frame aside and keeps it when `worth` says so and it decodes as a launcher would
    // decode it; one not kept is removed at once.
    template <typename Write, typename Worth>
    Result<std::optional<ListedFrame>> keep_if(Write write, Worth worth, std::string_view reference,
                                               const StagedPiece& file) {
        // Frames from all threads start from this one placeholder, so they rely on
        // create_served_beside to give them distinct temporary names.
        const std::filesystem::path aside = m_store.folder() / kAsideName;
        if (auto made = create_folders(m_store.folder()); !made) return fail(made.error());
        auto out = create_served_beside(aside);
        if (!out) return fail(aside.string() + ": " + out.error());
        auto frame = write(out.value());
        if (!frame) return fail(frame.error());
        // Judged before the flush and the decoding, so a frame that will be thrown away costs
        // neither.
        if (!worth(frame->size)) {
            out->abandon();
            return std::optional<ListedFrame>();
        }
        // Flushed and closed like every piece written aside: a release of thousands of files
        // must not hold a descriptor for each of their frames until they are copied.
        if (auto synced = out->sync(); !synced) return fail(aside.string() + ": " + synced.error());
        // The check reads the frame back through its path, so it covers what was written to the
        // file and not just what the compressor produced.
        auto written = MappedFile::map(out->path());
        if (!written) return fail(written.error());
        if (auto checked = check_frame(written->bytes(), reference, file.size, file.hash);
            !checked) {
            return fail("the frame made does not hold the file: " + checked.error());
        }
        const ListedFrame listed{frame->hash, frame->size};
        // The destination is the name the object will have in the store. The file itself keeps its
        // temporary name, and moving it into the vector keeps it from being removed here.
        m_staged.frames.push_back(
            {std::move(out).value(), m_store.folder() / frame->hash, frame->size, frame->hash});
        return std::optional(listed);
    }

    const PatchSources& m_sources;
    const ObjectStore& m_store;
    StagedFrames& m_staged;
};

}  // namespace

// Both thresholds must be met; the fixed one decides for files below 16,384 bytes. A file of
// 100,000 bytes needs to save 6,250, so a frame of 93,750 is listed and one of 93,751 is not. A
// file of 8,000 bytes needs to save 1,024 although a sixteenth is only 500.
bool worth_listing(std::uint64_t size, std::uint64_t frame_size) {
    // Keeps the unsigned subtraction below from wrapping, and refuses an empty file, since no
    // frame is smaller than zero bytes.
    if (frame_size >= size) return false;
    const std::uint64_t saved = size - frame_size;
    return saved >= kLeastSavedBytes && saved >= size / kLeastSavedShare;
}

Result<StagedFrames> stage_frames(const std::vector<ClientFile>& tree, const StagedFiles& staged,
                                  const PatchSources& sources, const ObjectStore& store) {
    const std::size_t count = std::min(tree.size(), staged.files.size());
    if (auto made = create_folders(store.folder()); !made) return fail(made.error());
    // Each file's frames on their own, by several threads, then gathered in the tree's order.
    std::vector<std::optional<Result<StagedFrames>>> made(count);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // The atomic increment hands each index to a single thread. A thread that draws an index
        // at or past `count` stops.
        for (std::size_t i = next++; i < count; i = next++) {
            // An exception that left a thread's function would end the process, so it is turned
            // into a failure in the file's slot.
            try {
                StagedFrames frames;
                FrameStager stager(sources, store, frames);
                auto stage = stager.stage(tree[i].path, staged.files[i]);
                if (stage) {
                    made[i].emplace(std::move(frames));
                } else {
                    made[i].emplace(fail(stage.error()));
                }
            } catch (const std::exception& error) {
                made[i].reset();
                made[i].emplace(fail(tree[i].path + ": " + error.what()));
            } catch (...) {
                made[i].reset();
                made[i].emplace(fail(tree[i].path + ": the frames could not be made"));
            }
            // Once one failed, the rest need not be made.
            if (!made[i]->ok()) next = count;
        }
    };
    {
        std::vector<std::jthread> threads;
        // hardware_concurrency may return 0 when the number is unknown, and the clamp then gives
        // 1. The loop starts at 1 because the calling thread does a share too, so a count of 1
        // starts no extra thread.
        const unsigned thread_count =
            std::clamp(std::thread::hardware_concurrency(), 1u, kMostFrameThreads);
        for (unsigned i = 1; i < thread_count; ++i)
            threads.emplace_back(work);
        // The jthreads join when this block ends, so the slots are read below only after all work
        // has finished.
        work();
    }

    StagedFrames frames;
    std::optional<std::string> failure;
    for (std::size_t i = 0; i < count; ++i) {
        // A slot stays empty when an earlier failure stopped the work before its file was taken.
        if (!made[i]) continue;
        if (!made[i]->ok()) {
            // The failure reported is the first in tree order among those recorded. The loop
            // continues past it so that frames made for other files are gathered and can be
            // dropped.
            if (!failure) failure = made[i]->error();
            continue;
        }
        StagedFrames& file = made[i]->value();
        for (StagedPiece& frame : file.frames)
            frames.frames.push_back(std::move(frame));
        frames.reused.insert(frames.reused.end(), file.reused.begin(), file.reused.end());
        frames.members.update(file.members);
        frames.compressed_forms += file.compressed_forms;
        frames.compressed_bytes += file.compressed_bytes;
        frames.patches += file.patches;
        frames.patch_bytes += file.patch_bytes;
        frames.unusable_sources.insert(frames.unusable_sources.end(), file.unusable_sources.begin(),
                                       file.unusable_sources.end());
    }
    if (failure) {
        drop_staged_frames(frames);
        return fail(*failure);
    }
    return frames;
}

// Abandons the files but leaves their entries in the vector. Reused frames are not touched, since
// they are objects of the store.
void drop_staged_frames(StagedFrames& frames) {
    for (StagedPiece& frame : frames.frames)
        frame.file.abandon();
}

}  // namespace velmor::publisher
