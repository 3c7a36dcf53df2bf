#include "update/verify_local_file.h"

#include <vector>

#include "base/read_only_file.h"
#include "base/sha256.h"
#include "base/text.h"
#include "update/release/manifest_rules.h"

namespace velmor::update {

namespace {

constexpr std::size_t kBlockSize = 128 * 1024;

Result<std::string> sha256_of(const ReadOnlyFile& input) {
    Sha256 digest;
    std::vector<std::uint8_t> block(kBlockSize);
    for (std::uint64_t offset = 0;;) {
        auto count = input.read_at(offset, block);
        if (!count) return fail(count.error());
        if (count.value() == 0) break;
        digest.update(std::as_bytes(std::span(block.data(), count.value())));
        offset += count.value();
    }
    return to_hex(digest.finish());
}

}  // namespace

Result<bool> verify_local_file(const std::filesystem::path& file, std::uint64_t size,
                               std::string_view hash) {
    if (!is_valid_hash_text(hash)) return fail("SHA-256 invalido no manifest");

    auto opened = ReadOnlyFile::open_if_present(file, LinkAtPath::Follow);
    if (!opened) return fail(opened.error());
    if (!opened->has_value()) return false;
    const ReadOnlyFile& input = *opened.value();
    if (input.size() != size) return false;
    auto digest = sha256_of(input);
    if (!digest) return fail(digest.error());
    return iequals_ascii(digest.value(), hash);
}

Result<std::optional<std::string>> local_sha256(const std::filesystem::path& file) {
    auto opened = ReadOnlyFile::open_if_present(file, LinkAtPath::Follow);
    if (!opened) return fail(opened.error());
    if (!opened->has_value()) return std::optional<std::string>();
    auto digest = sha256_of(*opened.value());
    if (!digest) return fail(digest.error());
    return std::optional<std::string>(std::move(digest).value());
}

}  // namespace velmor::update
