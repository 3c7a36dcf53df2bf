/*
 * Keeps one serial as bare decimal text: reading tells a missing file from a bad one, and writing
 * produces exactly the form that reading accepts.
 */
#include "update/accepted_serial.h"

#include <charconv>
#include <string>

#include "base/durable_file.h"
#include "base/regular_file.h"

namespace velmor::update {

namespace {

constexpr mode_t kSerialFileMode = 0644;
// The longest serial has 20 digits; one byte more is enough to see that a file holds no serial.
constexpr std::size_t kSerialTextLimit = 21;

}  // namespace

Result<std::optional<std::uint64_t>> read_accepted_serial(const std::filesystem::path& folder) {
    const std::string name(kAcceptedSerialFile);
    auto content = read_own_small_file(folder / kAcceptedSerialFile, kSerialTextLimit);
    if (!content) return fail("versão recusada: ler " + name + ": " + content.error());
    // A missing file is a success holding nothing, so callers must check both layers.
    if (!content.value()) return std::optional<std::uint64_t>();
    const std::string& text = *content.value();
    std::uint64_t serial = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), serial);
    // The parse stops at the first character that is no digit, so `end` must reach the end of the
    // text: "42\n" yields 42 but is refused.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return fail("versão recusada: " + name + " não contém uma série");
    }
    return std::optional<std::uint64_t>(serial);
}

Result<void> record_accepted_serial(const std::filesystem::path& folder, std::uint64_t serial) {
    // No newline may be added here.
    return replace_file(folder / kAcceptedSerialFile, std::to_string(serial), kSerialFileMode);
}

}  // namespace velmor::update
