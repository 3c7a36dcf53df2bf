/*
 * Reads a file in a single pass that hashes it and can also copy it and index its blocks, so that
 * the size, digest, index and copy describe the same bytes even if the file changes meanwhile. A
 * failure returns no digest and may leave the caller's copy partly written; syncing and committing
 * that copy stay with the caller.
 */
#include "publisher/file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "base/file_descriptor.h"
#include "base/sha256.h"
#include "update/blocks/block_index.h"

namespace velmor::publisher {

namespace {

constexpr std::size_t kReadSize = 128 * 1024;

}  // namespace

bool wants_block_index(std::uint64_t size) {
    // Both bounds are inclusive: a file of exactly the threshold size is indexed, and so is one of
    // exactly kMaxIndexedBlocks blocks.
    return size >= update::kBlockIndexThreshold &&
           update::block_count(size, update::kDefaultBlockSize) <= update::kMaxIndexedBlocks;
}

Result<FileDigest> read_and_hash(const std::filesystem::path& source, DurableFile* copy,
                                 BlockIndexing indexing) {
    const FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (input.get() < 0) return fail(source.string() + ": " + os_error(errno));
    struct stat status {};
    if (::fstat(input.get(), &status) != 0) return fail(source.string() + ": " + os_error(errno));
    // Judged on the open descriptor, not the path, so the file checked is the one read.
    if (!S_ISREG(status.st_mode)) return fail(source.string() + ": not a regular file");

    Sha256 digest;
    FileDigest result;
    std::optional<update::BlockIndexWriter> index;
    // The writer must see the first block, so this is settled from the size at opening; a file
    // that only grows past the threshold while being read ends without an index.
    if (indexing == BlockIndexing::LargeFiles &&
        wants_block_index(static_cast<std::uint64_t>(status.st_size))) {
        index.emplace(update::kDefaultBlockSize);
    }
    std::array<char, kReadSize> block{};
    while (true) {
        const ssize_t count = ::read(input.get(), block.data(), block.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(source.string() + ": " + os_error(errno));
        if (count == 0) break;
        const std::string_view data(block.data(), static_cast<std::size_t>(count));
        digest.update(data);
        result.size += data.size();
        if (index) {
            index->add({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
        }
        if (copy != nullptr) {
            if (auto written = copy->write(data); !written) {
                return fail("copy of " + source.string() + ": " + written.error());
            }
        }
    }
    result.hash = to_hex(digest.finish());
    // The size read is the one listed; a file that changed size while read is judged by it.
    if (index && wants_block_index(result.size)) result.block_index = index->finish();
    return result;
}

}  // namespace velmor::publisher
