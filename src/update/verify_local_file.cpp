#include "update/verify_local_file.h"

#include <vector>

#include "base/read_only_file.h"
#include "base/sha256.h"
#include "base/text.h"
#include "update/release/manifest_rules.h"

namespace velmor::update {

namespace {

constexpr std::size_t kBlockSize = 128 * 1024;

}  // namespace

Result<bool> verify_local_file(const std::filesystem::path& file, std::uint64_t size,
                               std::string_view hash) {
    if (!is_valid_hash_text(hash)) return fail("SHA-256 invalido no manifest");

    auto opened = ReadOnlyFile::open_if_present(file, LinkAtPath::Follow);
    if (!opened) return fail(opened.error());
    if (!opened->has_value()) return false;
    const ReadOnlyFile& input = *opened.value();
    if (input.size() != size) return false;

    Sha256 digest;
    std::vector<std::uint8_t> block(kBlockSize);
    for (std::uint64_t offset = 0;;) {
        auto count = input.read_at(offset, block);
        if (!count) return fail(count.error());
        if (count.value() == 0) break;
        digest.update(std::as_bytes(std::span(block.data(), count.value())));
        offset += count.value();
    }
    return iequals_ascii(to_hex(digest.finish()), hash);
}

}  // namespace velmor::update
