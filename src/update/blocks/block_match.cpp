#include "update/blocks/block_match.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>
#include <optional>
#include <string>

#include "base/worker_threads.h"

namespace velmor::update {

namespace {

// The old copy is read this much at a time by each thread.
constexpr std::size_t kReadLength = 1 << 20;

// The distinct (rolling, strong) pairs of the index's full blocks, sorted, with a table to find
// those of a rolling sum and a bit filter in front of it that stays in the processor's cache, so
// that most of the byte-by-byte positions cost one bit test.
class BlockLookup {
public:
    explicit BlockLookup(const BlockIndex& index) {
        const std::size_t full = index.file_size / index.block_size;
        std::vector<std::uint32_t> order(full);
        for (std::size_t i = 0; i < full; ++i)
            order[i] = static_cast<std::uint32_t>(i);
        auto key = [&](std::uint32_t block) {
            const BlockSums& sums = index.blocks[block];
            return std::pair(sums.rolling, sums.strong);
        };
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
        m_group_of_block.assign(index.blocks.size(), kNoGroup);
        for (const std::uint32_t block : order) {
            if (m_groups.empty() || key(m_groups.back().first_block) != key(block))
                m_groups.push_back(
                    {index.blocks[block].rolling, index.blocks[block].strong, block});
            m_group_of_block[block] = static_cast<std::uint32_t>(m_groups.size() - 1);
        }

        const int bits = std::max(4, static_cast<int>(std::bit_width(m_groups.size() * 2)));
        m_shift = 32 - bits;
        m_table.assign(std::size_t{1} << bits, kNoGroup);
        for (std::size_t g = m_groups.size(); g-- > 0;) {
            // The first group of each rolling sum goes in; the others follow it in m_groups.
            if (g > 0 && m_groups[g - 1].rolling == m_groups[g].rolling) continue;
            std::size_t slot = slot_of(m_groups[g].rolling);
            while (m_table[slot] != kNoGroup)
                slot = (slot + 1) & (m_table.size() - 1);
            m_table[slot] = static_cast<std::uint32_t>(g);
        }
        const int filter_bits = std::max(6, static_cast<int>(std::bit_width(m_groups.size() * 16)));
        m_filter_shift = 32 - filter_bits;
        m_filter.assign((std::size_t{1} << filter_bits) / 64, 0);
        for (const Group& group : m_groups) {
            const std::uint32_t bit = filter_bit(group.rolling);
            m_filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
    }

    [[nodiscard]] std::size_t group_count() const { return m_groups.size(); }
    [[nodiscard]] std::uint32_t group_of_block(std::size_t block) const {
        return m_group_of_block[block];
    }

    [[nodiscard]] bool may_hold(std::uint32_t rolling) const {
        const std::uint32_t bit = filter_bit(rolling);
        return ((m_filter[bit / 64] >> (bit % 64)) & 1) != 0;
    }

    // The first group whose rolling sum is `rolling`, if any; its equals follow it.
    [[nodiscard]] std::optional<std::size_t> first_group(std::uint32_t rolling) const {
        for (std::size_t slot = slot_of(rolling);; slot = (slot + 1) & (m_table.size() - 1)) {
            const std::uint32_t g = m_table[slot];
            if (g == kNoGroup) return std::nullopt;
            if (m_groups[g].rolling == rolling) return g;
        }
    }

    // The group of these sums, searching from `first` on.
    [[nodiscard]] std::optional<std::size_t> group_with(std::size_t first, std::uint32_t rolling,
                                                        const StrongSum& strong) const {
        for (std::size_t g = first; g < m_groups.size() && m_groups[g].rolling == rolling; ++g) {
            if (m_groups[g].strong == strong) return g;
        }
        return std::nullopt;
    }

    static constexpr std::uint32_t kNoGroup = std::numeric_limits<std::uint32_t>::max();

private:
    struct Group {
        std::uint32_t rolling;
        StrongSum strong;
        std::uint32_t first_block;
    };

    [[nodiscard]] static std::uint32_t mixed(std::uint32_t rolling) {
        return rolling * 0x9e3779b1u;
    }
    [[nodiscard]] std::size_t slot_of(std::uint32_t rolling) const {
        return mixed(rolling) >> m_shift;
    }
    [[nodiscard]] std::uint32_t filter_bit(std::uint32_t rolling) const {
        return (mixed(rolling) ^ (rolling >> 7)) >> m_filter_shift;
    }

    std::vector<Group> m_groups;
    std::vector<std::uint32_t> m_group_of_block;
    std::vector<std::uint32_t> m_table;
    int m_shift = 0;
    std::vector<std::uint64_t> m_filter;
    int m_filter_shift = 0;
};

// Scans the window starts [begin, end) of the old copy, recording the first offset found for
// each group. A stretch that keeps finding rolling sums whose strong sums differ (data made of
// one pattern repeated, say) gives up after as many strong sums as it has blocks, so a scan
// costs at most about twice a plain hash of the stretch.
class StretchScan {
public:
    StretchScan(const BlockLookup& lookup, std::vector<std::atomic<std::uint64_t>>& found,
                const ReadOnlyFile& old_copy, std::uint32_t block_size)
        : m_lookup(lookup), m_found(found), m_old(old_copy), m_block(block_size) {}

    [[nodiscard]] Result<void> run(std::uint64_t begin, std::uint64_t end) {
        const std::uint64_t size = m_old.size();
        if (size < m_block) return success();
        end = std::min(end, size - m_block + 1);
        std::uint64_t misses_left = 16 + (end - begin) / m_block;
        m_buffer.resize(kReadLength + m_block + 1);

        std::optional<RollingSum> sum;
        for (std::uint64_t at = begin; at < end;) {
            // The window and the byte after it, when there is one.
            if (auto loaded = load(at, std::min<std::uint64_t>(m_block + 1, size - at)); !loaded)
                return loaded;
            const std::span<const std::uint8_t> window(m_buffer.data() + (at - m_start), m_block);
            if (!sum) sum.emplace(window);
            const std::uint32_t rolling = sum->value();
            if (m_lookup.may_hold(rolling)) {
                if (auto first = m_lookup.first_group(rolling)) {
                    const auto group =
                        m_lookup.group_with(*first, rolling, strong_sum(window, m_digest));
                    if (group) {
                        std::uint64_t none = kBlockMissing;
                        m_found[*group].compare_exchange_strong(none, at,
                                                                std::memory_order_relaxed);
                        at += m_block;
                        sum.reset();
                        continue;
                    }
                    if (--misses_left == 0) return success();
                }
            }
            if (at + m_block >= size) break;
            sum->roll(window[0], m_buffer[at - m_start + m_block]);
            ++at;
        }
        return success();
    }

private:
    // Makes sure [at, at + length) is in the buffer.
    [[nodiscard]] Result<void> load(std::uint64_t at, std::uint64_t length) {
        if (at >= m_start && at + length <= m_start + m_length) return success();
        const std::uint64_t kept_from = std::max(at, m_start);
        std::size_t kept = 0;
        if (kept_from < m_start + m_length) {
            kept = static_cast<std::size_t>(m_start + m_length - kept_from);
            std::copy_n(m_buffer.begin() + static_cast<std::ptrdiff_t>(kept_from - m_start), kept,
                        m_buffer.begin());
        }
        m_start = at;
        auto read = m_old.read_at(at + kept, std::span(m_buffer).subspan(kept));
        if (!read) return fail(read.error());
        m_length = kept + read.value();
        if (m_length < length) return fail("a cópia antiga encolheu durante a leitura");
        return success();
    }

    const BlockLookup& m_lookup;
    std::vector<std::atomic<std::uint64_t>>& m_found;
    const ReadOnlyFile& m_old;
    const std::uint32_t m_block;
    Sha256 m_digest;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_start = 0;
    std::size_t m_length = 0;
};

}  // namespace

Result<std::vector<std::uint64_t>> find_blocks(const BlockIndex& index,
                                               const ReadOnlyFile& old_copy, std::size_t threads) {
    const BlockLookup lookup(index);
    std::vector<std::atomic<std::uint64_t>> found(lookup.group_count());
    for (auto& offset : found)
        offset.store(kBlockMissing, std::memory_order_relaxed);

    // Stretches of whole blocks, so that an unchanged file is matched at its own offsets.
    const std::uint64_t blocks = old_copy.size() / index.block_size + 1;
    threads = std::max<std::size_t>(1, std::min<std::uint64_t>(threads, blocks));
    const std::uint64_t stretch = (blocks + threads - 1) / threads * index.block_size;
    std::mutex failure_mutex;
    std::optional<std::string> failure;
    WorkerThreads::run_parts(threads, [&](std::size_t t) {
        StretchScan scan(lookup, found, old_copy, index.block_size);
        if (auto scanned = scan.run(t * stretch, (t + 1) * stretch); !scanned) {
            const std::lock_guard lock(failure_mutex);
            if (!failure) failure = scanned.error();
        }
    });
    if (failure) return fail(*failure);

    std::vector<std::uint64_t> sources(index.blocks.size(), kBlockMissing);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::uint32_t group = lookup.group_of_block(i);
        if (group != BlockLookup::kNoGroup) sources[i] = found[group].load();
    }
    return sources;
}

}  // namespace velmor::update
