#include "update/blocks/block_update.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/concurrent_sha256.h"
#include "base/read_only_file.h"
#include "base/sha256.h"
#include "net/multipart_ranges.h"
#include "update/blocks/block_index.h"
#include "update/blocks/block_match.h"
#include "update/release/client_file_url.h"

namespace velmor::update {

namespace {

// The index, fetched and checked against the manifest's record before it is read.
Result<BlockIndex> fetch_block_index(net::HttpClient& client, const BlockSource& source,
                                     const ManifestFile& file) {
    // Its length follows from the file's: anything else is refused before a byte is fetched.
    if (source.index.size != block_index_size(file.size, source.block_size) ||
        block_count(file.size, source.block_size) > kMaxIndexedBlocks) {
        return fail("índice anunciado com tamanho errado");
    }
    auto response = client.get(block_index_url(source.base_url, file.path));
    if (!response) return fail("índice: " + response.error().display_text());
    if (response->status() != 200)
        return fail("índice: HTTP " + std::to_string(response->status()));
    auto bytes = response->read_text(source.index.size);
    if (!bytes) return fail("índice: " + bytes.error().display_text());
    if (bytes->size() != source.index.size || sha256_hex(bytes.value()) != source.index.hash)
        return fail("índice não confere com o manifest");
    auto index = read_block_index(bytes.value(), file.size, source.block_size);
    if (!index) return fail("índice: " + index.error());
    return index;
}

// One stretch of the new file: copied from the old copy at `source`, or fetched.
struct Segment {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t source = kBlockMissing;
};

// Every block in order: runs of missing blocks make one fetched segment each, runs of blocks that
// follow each other in the old copy one copied segment.
std::vector<Segment> segments_of(const BlockIndex& index,
                                 const std::vector<std::uint64_t>& sources) {
    std::vector<Segment> segments;
    const std::size_t count = sources.size();
    for (std::size_t i = 0; i < count;) {
        std::size_t end = i + 1;
        if (sources[i] == kBlockMissing) {
            while (end < count && sources[end] == kBlockMissing)
                ++end;
        } else {
            while (end < count && sources[end] != kBlockMissing &&
                   sources[end] == sources[end - 1] + index.block_size)
                ++end;
        }
        const std::uint64_t length =
            index.offset_of(end - 1) + index.length_of(end - 1) - index.offset_of(i);
        segments.push_back({index.offset_of(i), length, sources[i]});
        i = end;
    }
    return segments;
}

// Writes the new file in order, hashing it in the same pass: the copied segments from the old
// copy, the fetched ones from range requests, up to kRangesPerRequest in one request while the
// server answers them in one multipart body, one by one once it does not.
class Assembly {
public:
    Assembly(DurableFile& output, const ReadOnlyFile& old_copy, std::vector<Segment> segments,
             const std::function<bool()>& keep_going)
        : m_output(output),
          m_old_copy(old_copy),
          m_segments(std::move(segments)),
          m_keep_going(keep_going) {}

    [[nodiscard]] Result<void> run(net::HttpClient& client, const std::string& url,
                                   std::uint64_t file_size) {
        std::vector<net::ByteRange> missing;
        for (const Segment& segment : m_segments) {
            if (segment.source == kBlockMissing)
                missing.push_back({segment.offset, segment.offset + segment.length - 1});
        }
        for (std::size_t at = 0; at < missing.size();) {
            const std::span batch =
                std::span(missing).subspan(at, std::min(kRangesPerRequest, missing.size() - at));
            if (auto fetched = fetch(client, url, batch, file_size); !fetched) return fetched;
            at += batch.size();
        }
        return copy_until(file_size);
    }

    [[nodiscard]] std::uint64_t fetched() const { return m_fetched; }
    [[nodiscard]] net::StreamedBody finish() {
        m_body.digest = m_digest.finish();
        return std::move(m_body);
    }

private:
    static constexpr std::size_t kRangesPerRequest = 64;
    // Reused bytes are copied through a buffer this long.
    static constexpr std::size_t kCopyLength = 1 << 20;

    [[nodiscard]] Result<void> write(std::string_view data) {
        if (auto written = m_output.write(data); !written) return fail("write: " + written.error());
        m_digest.update(data);
        if (m_body.head.size() < net::StreamedBody::kHeadLength)
            m_body.head.append(data.substr(0, net::StreamedBody::kHeadLength - m_body.head.size()));
        m_body.length += data.size();
        if (m_keep_going && !m_keep_going()) return fail("interrompido");
        return success();
    }

    // Writes the copied segments that stand before `offset` of the new file.
    [[nodiscard]] Result<void> copy_until(std::uint64_t offset) {
        for (; m_next < m_segments.size() && m_segments[m_next].offset < offset; ++m_next) {
            const Segment& segment = m_segments[m_next];
            if (segment.source == kBlockMissing) return fail("intervalo fora de ordem");
            m_buffer.resize(kCopyLength);
            for (std::uint64_t done = 0; done < segment.length;) {
                const auto piece = static_cast<std::size_t>(
                    std::min<std::uint64_t>(segment.length - done, kCopyLength));
                auto read =
                    m_old_copy.read_at(segment.source + done, std::span(m_buffer).first(piece));
                if (!read) return fail("cópia antiga: " + read.error());
                if (read.value() != piece) return fail("cópia antiga encolheu");
                if (auto written = write({reinterpret_cast<const char*>(m_buffer.data()), piece});
                    !written)
                    return written;
                done += piece;
            }
        }
        return success();
    }

    // The copied segments before `range`, then the fetched one it is.
    [[nodiscard]] Result<void> start_range(const net::ByteRange& range) {
        if (auto copied = copy_until(range.first); !copied) return copied;
        if (m_next == m_segments.size() || m_segments[m_next].offset != range.first)
            return fail("intervalo fora de ordem");
        ++m_next;
        m_fetched += range.last - range.first + 1;
        return success();
    }

    [[nodiscard]] Result<void> fetch(net::HttpClient& client, const std::string& url,
                                     std::span<const net::ByteRange> ranges,
                                     std::uint64_t file_size) {
        if (ranges.size() == 1 || !m_several_per_request) {
            for (const net::ByteRange& range : ranges) {
                if (auto fetched = fetch_one(client, url, range, file_size); !fetched)
                    return fetched;
            }
            return success();
        }
        auto answered = fetch_several(client, url, ranges, file_size);
        if (!answered) return fail(answered.error());
        if (answered.value()) return success();
        // A server that answers ranges one at a time: the rest go so.
        m_several_per_request = false;
        return fetch(client, url, ranges, file_size);
    }

    // The ranges in one request, read from its multipart answer. False when the server answered
    // with a single range instead: that answer is dropped unread, and its connection with it.
    [[nodiscard]] Result<bool> fetch_several(net::HttpClient& client, const std::string& url,
                                             std::span<const net::ByteRange> ranges,
                                             std::uint64_t file_size) {
        auto response = client.get_ranges(url, ranges);
        if (!response) return fail("GET: " + response.error().display_text());
        if (response->status() != 206)
            return fail("intervalo não atendido: HTTP " + std::to_string(response->status()));
        const auto boundary =
            net::byteranges_boundary(response->header_text("content-type").value_or(""));
        if (!boundary) return false;
        net::MultipartRangesReader reader(
            *boundary, ranges, file_size,
            {.part_starts = [&](std::size_t part) { return start_range(ranges[part]); },
             .data = [&](std::string_view data) { return write(data); }});
        std::optional<std::string> failure;
        auto delivered = response->read_body([&](std::string_view piece) {
            if (auto read = reader.feed(piece); !read) {
                failure = read.error();
                return false;
            }
            return true;
        });
        if (!delivered) return fail("intervalos: " + delivered.error().display_text());
        if (failure) return fail(*failure);
        if (auto finished = reader.finish(); !finished) return fail(finished.error());
        return true;
    }

    [[nodiscard]] Result<void> fetch_one(net::HttpClient& client, const std::string& url,
                                         const net::ByteRange& range, std::uint64_t file_size) {
        auto response = client.get_ranges(url, std::span(&range, 1));
        if (!response) return fail("GET: " + response.error().display_text());
        if (response->status() != 206)
            return fail("intervalo não atendido: HTTP " + std::to_string(response->status()));
        const std::string content_range = response->header_text("content-range").value_or("");
        if (!net::content_range_is(content_range, range, file_size))
            return fail("Content-Range errado: " + content_range);
        if (auto started = start_range(range); !started) return started;
        const std::uint64_t wanted = range.last - range.first + 1;
        std::uint64_t received = 0;
        std::optional<std::string> failure;
        auto delivered = response->read_body([&](std::string_view data) {
            if (data.size() > wanted - received) {
                failure = "intervalo longo demais";
                return false;
            }
            received += data.size();
            if (auto written = write(data); !written) {
                failure = written.error();
                return false;
            }
            return true;
        });
        if (!delivered) return fail("intervalo: " + delivered.error().display_text());
        if (failure) return fail(*failure);
        if (received != wanted) return fail("intervalo curto");
        return success();
    }

    DurableFile& m_output;
    const ReadOnlyFile& m_old_copy;
    const std::vector<Segment> m_segments;
    const std::function<bool()>& m_keep_going;
    std::size_t m_next = 0;  // the first segment not yet written
    bool m_several_per_request = true;
    // Hashing overlaps reading the old copy and writing the new one.
    ConcurrentSha256 m_digest;
    net::StreamedBody m_body;
    std::uint64_t m_fetched = 0;
    std::vector<std::uint8_t> m_buffer;
};

}  // namespace

Result<BlockBuiltFile> build_from_blocks(net::HttpClient& client, const BlockSource& source,
                                         const ManifestFile& file,
                                         const std::filesystem::path& temporary,
                                         const std::filesystem::path& destination,
                                         const std::function<bool()>& keep_going) {
    auto old_copy = ReadOnlyFile::open(source.old_copy);
    if (!old_copy) return fail("cópia antiga: " + old_copy.error());
    auto index = fetch_block_index(client, source, file);
    if (!index) return fail(index.error());
    const std::uint64_t index_bytes = source.index.size;
    auto sources = find_blocks(index.value(), old_copy.value(), source.threads);
    if (!sources) return fail("cópia antiga: " + sources.error());
    // The sums are no longer needed once the sources are known.
    index->blocks = {};

    auto output = DurableFile::create_named(temporary, destination, 0600);
    if (!output) return fail("criar: " + output.error());
    Assembly assembly(output.value(), old_copy.value(), segments_of(index.value(), sources.value()),
                      keep_going);
    auto assembled = assembly.run(client, client_file_url(source.base_url, file.path), file.size);
    if (!assembled) {
        output->abandon();
        return fail(assembled.error());
    }
    net::StreamedBody body = assembly.finish();
    // The manifest is the judge: short sums can match blocks that differ.
    if (body.length != file.size || to_hex(body.digest) != file.hash) {
        output->abandon();
        return fail("montado não confere com o manifest");
    }
    const std::uint64_t fetched = assembly.fetched();
    return BlockBuiltFile{std::move(output).value(), std::move(body), index_bytes + fetched,
                          file.size - fetched};
}

}  // namespace velmor::update
