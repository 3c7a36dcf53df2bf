/*
 * Keeps numbered copies of published manifests in one folder and tells which were the last. read()
 * lists the folder once and loads only the newest entry; the later calls work from that list in
 * memory, so entries another process adds afterwards go unseen. next_entry() decides whether a
 * manifest needs a new number, and both last() and record() rest on it, so what last() foresees
 * matches what record() then writes.
 */
#include "publisher/release_history.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "base/durable_file.h"
#include "base/regular_file.h"
#include "publisher/served_files.h"

namespace velmor::publisher {

namespace {

constexpr std::size_t kSequenceDigits = 8;
// The highest number eight digits can hold; path_of() has a buffer for just these digits and would
// cut a longer number short.
constexpr std::uint32_t kLastSequence = 99'999'999;
constexpr std::string_view kEntrySuffix = ".json";

// The sequence an entry's name holds: exactly eight digits and ".json".
std::optional<std::uint32_t> sequence_of(std::string_view name) {
    // With the length fixed at 13 characters, the loop below sees exactly eight digits, which
    // cannot overflow 32 bits: "00000012.json" gives 12.
    if (name.size() != kSequenceDigits + kEntrySuffix.size() || !name.ends_with(kEntrySuffix)) {
        return std::nullopt;
    }
    std::uint32_t sequence = 0;
    for (const char c : name.substr(0, kSequenceDigits)) {
        if (c < '0' || c > '9') return std::nullopt;
        sequence = sequence * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return sequence;
}

Result<std::string> read_entry(const std::filesystem::path& path) {
    auto content = read_regular_file_start(path, SIZE_MAX, LinkAtPath::Refuse);
    if (!content) return fail("history entry " + path.string() + ": " + content.error());
    // A successful read may still hold no content when the file vanished after the listing; that
    // is a failure here, since the caller counts on the entry.
    if (!content.value()) return fail("history entry " + path.string() + ": gone while read");
    return std::move(*content.value());
}

}  // namespace

Result<ReleaseHistory> ReleaseHistory::read(std::filesystem::path folder) {
    std::vector<std::uint32_t> sequences;
    std::error_code error;
    // exists() also returns false when it cannot tell, so the error is looked at before the folder
    // is taken as missing. Otherwise an unreadable history would pass for an empty one and
    // numbering would start again at 1.
    if (!std::filesystem::exists(folder, error)) {
        if (error) return fail(folder.string() + ": " + error.message());
        return ReleaseHistory(std::move(folder), {}, std::nullopt);
    }
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (auto sequence = sequence_of(entries->path().filename().string())) {
            sequences.push_back(*sequence);
        }
    }
    // Covers both opening the folder and stepping through it: either failure ends the loop.
    if (error) return fail(folder.string() + ": " + error.message());
    // A directory is listed in no particular order, while the rest of the class takes back() as
    // the highest number.
    std::sort(sequences.begin(), sequences.end());
    ReleaseHistory history(std::move(folder), std::move(sequences), std::nullopt);
    // Keeps the rule that recorded() relies on: whenever there are sequences, m_latest holds a
    // value.
    if (!history.m_sequences.empty()) {
        auto latest = read_entry(history.path_of(history.m_sequences.back()));
        if (!latest) return fail(latest.error());
        history.m_latest = std::move(latest.value());
    }
    return history;
}

std::filesystem::path ReleaseHistory::path_of(std::uint32_t sequence) const {
    char name[kSequenceDigits + 1] = {};
    std::snprintf(name, sizeof name, "%08u", static_cast<unsigned>(sequence));
    return m_folder / (std::string(name) + std::string(kEntrySuffix));
}

Result<std::optional<std::filesystem::path>> ReleaseHistory::next_entry(
    const std::string& manifest) const {
    // An empty m_latest equals no string, so the first manifest always gets an entry. Only the
    // latest is compared: publishing A, B and then A again makes three entries.
    if (m_latest == manifest) return std::optional<std::filesystem::path>();
    // Counts on from the highest number and fills no gaps: after 3 and 7 comes 00000008.json.
    const std::uint32_t highest = m_sequences.empty() ? 0 : m_sequences.back();
    if (highest >= kLastSequence) {
        return fail("history " + m_folder.string() + " is full: entry " + std::to_string(highest) +
                    " is the last eight digits can number");
    }
    return std::optional(path_of(highest + 1));
}

Result<std::vector<ReleaseHistory::Entry>> ReleaseHistory::last(std::size_t count,
                                                                const std::string& manifest) const {
    auto next = next_entry(manifest);
    if (!next) return fail(next.error());
    // Zero must leave before the subtraction below, which would wrap round. With entries 5, 6 and
    // 7 and a count of 3, a new manifest gives 6, 7 and 8, while the manifest of 7 gives 5, 6 and
    // 7.
    if (count == 0) return std::vector<Entry>();
    // The new entry, when there is one, takes a place of the `count`.
    auto entries = recorded(next.value() ? count - 1 : count);
    if (!entries) return fail(entries.error());
    if (next.value()) entries->push_back({*next.value(), manifest});
    return entries;
}

Result<std::vector<ReleaseHistory::Entry>> ReleaseHistory::recorded(std::size_t count) const {
    std::vector<Entry> entries;
    // Capped at what exists, so the loop's start cannot fall below zero.
    const std::size_t stored = std::min(m_sequences.size(), count);
    for (std::size_t i = m_sequences.size() - stored; i < m_sequences.size(); ++i) {
        const std::filesystem::path path = path_of(m_sequences[i]);
        if (i + 1 == m_sequences.size()) {
            entries.push_back({path, *m_latest});
            continue;
        }
        auto content = read_entry(path);
        if (!content) return fail(content.error());
        entries.push_back({path, std::move(content.value())});
    }
    return entries;
}

std::vector<std::filesystem::path> ReleaseHistory::entry_paths() const {
    std::vector<std::filesystem::path> paths;
    for (const std::uint32_t sequence : m_sequences)
        paths.push_back(path_of(sequence));
    return paths;
}

Result<std::optional<std::filesystem::path>> ReleaseHistory::record(const std::string& manifest) {
    auto next = next_entry(manifest);
    if (!next || !next.value()) return next;
    const std::filesystem::path& path = *next.value();
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    if (error) return fail(m_folder.string() + ": " + error.message());
    if (auto written = replace_served_file(path, manifest); !written) {
        return fail("history entry " + path.string() + ": " + written.error());
    }
    // Memory follows only after the file is in place, so a failed write leaves this object as it
    // was. The new number is above all the others, which keeps the list ascending.
    m_sequences.push_back(*sequence_of(path.filename().string()));
    m_latest = manifest;
    return next;
}

}  // namespace velmor::publisher
