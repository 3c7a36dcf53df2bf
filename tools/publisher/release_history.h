#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velmor::publisher {

// The manifests published into one web root, each kept byte for byte at
// client/history/<sequence>.json, the sequence eight decimal digits counting from 00000001 in
// the order they were published. It is written before the signature and the manifest, so it holds
// every manifest ever served: what tells which objects the releases before the current one still
// need.
class ReleaseHistory {
public:
    // An entry's name as a regular expression, for those who list a copy of the folder.
    static constexpr std::string_view kEntryNamePattern = "^[0-9]{8}\\.json$";

    struct Entry {
        std::filesystem::path path;
        std::string manifest;
    };

    // The entries in `folder`, none when it is missing. Files of other names are no entries and
    // are left alone.
    [[nodiscard]] static Result<ReleaseHistory> read(std::filesystem::path folder);

    // Where recording `manifest` puts it: nothing when it is the latest entry byte for byte, so
    // that publishing one release again (to sign it anew, say) adds none.
    [[nodiscard]] Result<std::optional<std::filesystem::path>> next_entry(
        const std::string& manifest) const;

    // The last `count` entries as the history stands once `manifest` is recorded, the oldest
    // first: `manifest` is always the last of them.
    [[nodiscard]] Result<std::vector<Entry>> last(std::size_t count,
                                                  const std::string& manifest) const;

    // The last `count` entries recorded so far, the oldest first.
    [[nodiscard]] Result<std::vector<Entry>> recorded(std::size_t count) const;

    // Every entry's path, the oldest first.
    [[nodiscard]] std::vector<std::filesystem::path> entry_paths() const;

    // Adds `manifest` durably as next_entry() says; the entry added, if any.
    [[nodiscard]] Result<std::optional<std::filesystem::path>> record(const std::string& manifest);

private:
    ReleaseHistory(std::filesystem::path folder, std::vector<std::uint32_t> sequences,
                   std::optional<std::string> latest)
        : m_folder(std::move(folder)),
          m_sequences(std::move(sequences)),
          m_latest(std::move(latest)) {}

    [[nodiscard]] std::filesystem::path path_of(std::uint32_t sequence) const;

    std::filesystem::path m_folder;
    std::vector<std::uint32_t> m_sequences;  // ascending
    std::optional<std::string> m_latest;     // the manifest of the highest sequence
};

}  // namespace velmor::publisher
