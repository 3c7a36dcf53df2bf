#include "update/blocks/block_update.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <vector>

#include "base/concurrent_sha256.h"
#include "base/read_only_file.h"
#include "base/sha256.h"
#include "base/worker_threads.h"
#include "net/multipart_ranges.h"
#include "update/blocks/block_index.h"
#include "update/blocks/block_match.h"
#include "update/blocks/file_segments.h"

namespace velmor::update {

namespace {

using Clock = std::chrono::steady_clock;

// Several ranges in one request, while the host answers them in one multipart body.
constexpr std::size_t kRangesPerRequest = 64;
// One range a request: this many in flight at once, each on a connection of its own. A round
// trip then costs each range a sixteenth of its time: at 80 ms and 100 Mbit/s, a 4 KiB range
// alone waits 25 times longer than it takes to arrive.
constexpr std::size_t kRangeRequestsInFlight = 16;
// A range fetched beside others is held in memory until its turn to be written: at most this
// long, so that the requests in flight hold at most 16 MiB.
constexpr std::uint64_t kRangePieceLength = 1 << 20;
// Reused bytes are copied through a buffer this long.
constexpr std::size_t kCopyLength = 1 << 20;

// What the log says of a host whose block-update answers crawled.
constexpr const char* kCrawled = "respostas lentas demais";

// The failure's text after `prefix`; a transfer the minimum-rate rule ended marks `crawled`.
std::string transfer_failure(const std::string& prefix, const net::ClientError& error,
                             bool& crawled) {
    if (net::is_too_slow(error)) crawled = true;
    return prefix + error.display_text();
}

// The index, fetched and checked against the manifest's record before it is read.
Result<BlockIndex> fetch_block_index(RangeHost& host, const BlockSource& source,
                                     const ManifestFile& file) {
    // Its length follows from the file's: anything else is refused before a byte is fetched.
    if (source.index.size != block_index_size(file.size, source.block_size) ||
        block_count(file.size, source.block_size) > kMaxIndexedBlocks) {
        return fail("índice anunciado com tamanho errado");
    }
    bool crawled = false;
    const auto failed = [&](const net::ClientError& error) {
        std::string text = transfer_failure("índice: ", error, crawled);
        if (crawled) host.crawled(kCrawled);
        return fail(std::move(text));
    };
    auto response = host.client().get(source.index_url);
    if (!response) return failed(response.error());
    if (response->status() != 200)
        return fail("índice: HTTP " + std::to_string(response->status()));
    const auto body_started = Clock::now();
    auto bytes = response->read_text(source.index.size);
    if (!bytes) return failed(bytes.error());
    host.observe_transfer(bytes->size(), Clock::now() - body_started);
    if (bytes->size() != source.index.size || sha256_hex(bytes.value()) != source.index.hash)
        return fail("índice não confere com o manifest");
    auto index = read_block_index(bytes.value(), file.size, source.block_size);
    if (!index) return fail("índice: " + index.error());
    return index;
}

net::ByteRange range_of(const FileSegment& segment) {
    return {segment.offset, segment.end() - 1};
}

// The body of the answer to one range, handed to `sink`, once the answer is the 206 that names
// exactly that range; a body not exactly that long is refused.
Result<void> read_range(net::Response& response, const net::ByteRange& range,
                        std::uint64_t file_size,
                        const std::function<Result<void>(std::string_view)>& sink, bool& crawled) {
    if (response.status() != 206)
        return fail("intervalo não atendido: HTTP " + std::to_string(response.status()));
    const std::string content_range = response.header_text("content-range").value_or("");
    if (!net::content_range_is(content_range, range, file_size))
        return fail("Content-Range errado: " + content_range);
    const std::uint64_t wanted = range.last - range.first + 1;
    std::uint64_t received = 0;
    std::optional<std::string> failure;
    auto delivered = response.read_body([&](std::string_view data) {
        if (data.size() > wanted - received) {
            failure = "intervalo longo demais";
            return false;
        }
        received += data.size();
        if (auto taken = sink(data); !taken) {
            failure = taken.error();
            return false;
        }
        return true;
    });
    if (!delivered) return fail(transfer_failure("intervalo: ", delivered.error(), crawled));
    if (failure) return fail(*failure);
    if (received != wanted) return fail("intervalo curto");
    return success();
}

// One range into memory, on a connection of its own: one of the requests in flight at once.
// `crawled` is marked when the minimum-rate rule ended it.
Result<std::string> fetch_range(net::HttpClient& client, const std::string& url,
                                const net::ByteRange& range, std::uint64_t file_size,
                                bool& crawled) {
    try {
        auto response = client.get_ranges(url, std::span(&range, 1));
        if (!response) return fail(transfer_failure("GET: ", response.error(), crawled));
        std::string data;
        data.reserve(range.last - range.first + 1);
        auto read = read_range(
            response.value(), range, file_size,
            [&](std::string_view piece) {
                data.append(piece);
                return success();
            },
            crawled);
        if (!read) return fail(read.error());
        return data;
    } catch (const std::exception& error) {
        return fail(std::string("intervalo: ") + error.what());
    }
}

// Writes the new file in order, hashing it in the same pass: the copied segments from the old
// copy, the fetched ones from range requests.
class Assembly {
public:
    Assembly(DurableFile& output, const ReadOnlyFile& old_copy, std::vector<FileSegment> segments,
             const std::function<bool()>& keep_going)
        : m_output(output),
          m_old_copy(old_copy),
          m_segments(std::move(segments)),
          m_keep_going(keep_going) {}

    // The whole file; a response when the host answered a range with the whole body instead.
    // A failure of the host's answers (a connection cut, a multipart body refused) is tried once
    // more, from the first byte not yet written, on a fresh connection, and one range a request:
    // what was written passed every check, and the rest costs less than the whole file.
    [[nodiscard]] Result<std::optional<net::Response>> run(RangeHost& host, const std::string& url,
                                                           std::uint64_t file_size) {
        auto fetched = fetch_rest(host, url, file_size);
        if (fetched || m_failed_here) return fetched;
        // Answers that crawled would crawl again: the file comes whole at once.
        if (m_crawled) {
            host.crawled(kCrawled);
            return fetched;
        }
        m_resumed_after = fetched.error();
        resume_at(m_body.length);
        if (host.answers() == RangeHost::Answers::Several)
            host.answers_one_at_a_time("vários intervalos: " + fetched.error());
        auto again = fetch_rest(host, url, file_size);
        if (!again && m_crawled) host.crawled(kCrawled);
        return again;
    }

    [[nodiscard]] std::uint64_t fetched() const { return m_fetched; }
    // The failure the rebuild went on after, when it did.
    [[nodiscard]] const std::optional<std::string>& resumed_after() const {
        return m_resumed_after;
    }
    [[nodiscard]] net::StreamedBody finish() {
        m_body.digest = m_digest.finish();
        return std::move(m_body);
    }

private:
    [[nodiscard]] Result<std::optional<net::Response>> fetch_rest(RangeHost& host,
                                                                  const std::string& url,
                                                                  std::uint64_t file_size) {
        while (host.answers() == RangeHost::Answers::Several) {
            const std::vector<net::ByteRange> batch = next_ranges(kRangesPerRequest);
            if (batch.size() <= 1) break;
            auto answered = fetch_several(host, url, batch, file_size);
            if (!answered) return fail(answered.error());
        }
        if (host.answers() != RangeHost::Answers::None) {
            auto whole = fetch_one_at_a_time(host, url, file_size);
            if (!whole) return fail(whole.error());
            if (whole.value()) return whole;
        }
        if (auto copied = copy_until(file_size); !copied) return fail(copied.error());
        return std::optional<net::Response>();
    }

    // The fetched segment under way when the failure came, cut where its writing stopped: its
    // written bytes stay, the rest is fetched again.
    void resume_at(std::uint64_t written) {
        if (m_next == 0) return;
        const FileSegment started = m_segments[m_next - 1];
        if (!started.fetched() || started.end() <= written) return;
        m_fetched -= started.end() - written;
        m_segments[m_next - 1].length = written - started.offset;
        m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(m_next),
                          FileSegment{written, started.end() - written});
    }

    // The ranges of the next `count` fetched segments not yet written.
    [[nodiscard]] std::vector<net::ByteRange> next_ranges(std::size_t count) const {
        std::vector<net::ByteRange> ranges;
        for (std::size_t i = m_next; i < m_segments.size() && ranges.size() < count; ++i) {
            if (m_segments[i].fetched()) ranges.push_back(range_of(m_segments[i]));
        }
        return ranges;
    }

    [[nodiscard]] Result<void> write(std::string_view data) {
        if (auto written = m_output.write(data); !written) {
            m_failed_here = true;
            return fail("write: " + written.error());
        }
        m_digest.update(data);
        if (m_body.head.size() < net::StreamedBody::kHeadLength)
            m_body.head.append(data.substr(0, net::StreamedBody::kHeadLength - m_body.head.size()));
        m_body.length += data.size();
        if (m_keep_going && !m_keep_going()) {
            m_failed_here = true;
            return fail("interrompido");
        }
        return success();
    }

    // Writes the copied segments that stand before `offset` of the new file.
    [[nodiscard]] Result<void> copy_until(std::uint64_t offset) {
        for (; m_next < m_segments.size() && m_segments[m_next].offset < offset; ++m_next) {
            const FileSegment& segment = m_segments[m_next];
            if (segment.fetched()) return fail("intervalo fora de ordem");
            m_buffer.resize(kCopyLength);
            for (std::uint64_t done = 0; done < segment.length;) {
                const auto piece = static_cast<std::size_t>(
                    std::min<std::uint64_t>(segment.length - done, kCopyLength));
                auto read =
                    m_old_copy.read_at(segment.source + done, std::span(m_buffer).first(piece));
                if (!read || read.value() != piece) {
                    m_failed_here = true;
                    return fail(read ? "cópia antiga encolheu" : "cópia antiga: " + read.error());
                }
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

    // The ranges in one request, read from its multipart answer. An answer that is not one (a
    // 200, a 416, a single part) is dropped unread, with its connection, and the host is asked
    // one range a request from then on.
    [[nodiscard]] Result<void> fetch_several(RangeHost& host, const std::string& url,
                                             std::span<const net::ByteRange> ranges,
                                             std::uint64_t file_size) {
        auto response = host.client().get_ranges(url, ranges);
        if (!response) return fail(transfer_failure("GET: ", response.error(), m_crawled));
        const int status = response->status();
        if (status == 200 || status == 416) {
            host.answers_one_at_a_time("vários intervalos respondidos com HTTP " +
                                       std::to_string(status));
            return success();
        }
        if (status != 206) return fail("intervalo não atendido: HTTP " + std::to_string(status));
        const auto boundary =
            net::byteranges_boundary(response->header_text("content-type").value_or(""));
        if (!boundary) {
            host.answers_one_at_a_time("vários intervalos respondidos com uma parte só");
            return success();
        }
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
        if (!delivered) return fail(transfer_failure("intervalos: ", delivered.error(), m_crawled));
        if (failure) return fail(*failure);
        if (auto finished = reader.finish(); !finished) return fail(finished.error());
        return success();
    }

    // The rest of the ranges one a request. Until the host has answered a single range in this
    // run, the first goes alone on the run's connection: a 200 to it is the whole file, which is
    // then the caller's to receive. The others go several at a time, near ones joined where a
    // round trip costs more than the bytes between them, each written in its turn.
    [[nodiscard]] Result<std::optional<net::Response>> fetch_one_at_a_time(
        RangeHost& host, const std::string& url, std::uint64_t file_size) {
        if (!host.answered_a_single_range()) {
            const std::vector<net::ByteRange> first = next_ranges(1);
            if (first.empty()) return std::optional<net::Response>();
            const auto asked = Clock::now();
            auto response = host.client().get_ranges(url, first);
            if (!response) return fail(transfer_failure("GET: ", response.error(), m_crawled));
            host.observe_round_trip(Clock::now() - asked);
            if (response->status() == 200) {
                host.answers_none("intervalo respondido com HTTP 200");
                return std::optional(std::move(response).value());
            }
            if (auto started = start_range(first[0]); !started) return fail(started.error());
            auto read = read_range(
                response.value(), first[0], file_size,
                [&](std::string_view data) { return write(data); }, m_crawled);
            if (!read) return fail(read.error());
            host.saw_a_single_range();
        }

        prepare_rest(host.coalescing_gap(kRangeRequestsInFlight));
        const std::size_t left = next_ranges(kRangeRequestsInFlight).size();
        if (left == 0) return std::optional<net::Response>();
        const std::span connections = host.connections(left);
        while (true) {
            const std::vector<net::ByteRange> batch = next_ranges(connections.size());
            if (batch.empty()) return std::optional<net::Response>();
            std::vector<Result<std::string>> answers(batch.size(), Result<std::string>(""));
            // One flag each: the ranges are fetched on threads of their own.
            std::vector<char> crawled(batch.size(), 0);
            WorkerThreads::run_parts(batch.size(), [&](std::size_t i) {
                bool slow = false;
                answers[i] = fetch_range(*connections[i], url, batch[i], file_size, slow);
                crawled[i] = slow ? 1 : 0;
            });
            if (std::find(crawled.begin(), crawled.end(), 1) != crawled.end()) m_crawled = true;
            for (std::size_t i = 0; i < batch.size(); ++i) {
                if (!answers[i]) return fail(answers[i].error());
                if (auto started = start_range(batch[i]); !started) return fail(started.error());
                if (auto written = write(answers[i].value()); !written)
                    return fail(written.error());
            }
        }
    }

    // The segments not yet written, joined where cheaper and cut into pieces memory can hold.
    void prepare_rest(std::uint64_t gap) {
        std::vector<FileSegment> rest(m_segments.begin() + static_cast<std::ptrdiff_t>(m_next),
                                      m_segments.end());
        rest = in_pieces(coalesced(rest, gap), kRangePieceLength);
        m_segments.resize(m_next);
        m_segments.insert(m_segments.end(), rest.begin(), rest.end());
    }

    DurableFile& m_output;
    const ReadOnlyFile& m_old_copy;
    std::vector<FileSegment> m_segments;
    const std::function<bool()>& m_keep_going;
    std::size_t m_next = 0;  // the first segment not yet written
    // Hashing overlaps reading the old copy and writing the new one.
    ConcurrentSha256 m_digest;
    net::StreamedBody m_body;
    std::uint64_t m_fetched = 0;
    std::vector<std::uint8_t> m_buffer;
    // A failure of this side (the disk, the old copy, the run ending), which no second try mends.
    bool m_failed_here = false;
    // A transfer of the host's answers ended by the download client's minimum rate.
    bool m_crawled = false;
    std::optional<std::string> m_resumed_after;
};

}  // namespace

Result<BlockOutcome> build_from_blocks(RangeHost& host, const BlockSource& source,
                                       const ManifestFile& file,
                                       const std::filesystem::path& temporary,
                                       const std::filesystem::path& destination,
                                       const std::function<bool()>& keep_going) {
    auto old_copy = ReadOnlyFile::open(source.old_copy);
    if (!old_copy) return fail("cópia antiga: " + old_copy.error());
    auto index = fetch_block_index(host, source, file);
    if (!index) return fail(index.error());
    const std::uint64_t index_bytes = source.index.size;
    auto sources = find_blocks(index.value(), old_copy.value(), source.threads);
    if (!sources) return fail("cópia antiga: " + sources.error());
    // The sums are no longer needed once the sources are known.
    index->blocks = {};
    std::vector<FileSegment> segments = segments_of(index.value(), sources.value());
    if (source.most_fetched) {
        std::uint64_t missing = index_bytes;
        for (const FileSegment& segment : segments)
            if (segment.fetched()) missing += segment.length;
        if (missing > *source.most_fetched) {
            return fail(std::to_string(missing) + " bytes em intervalos, mais que os " +
                        std::to_string(*source.most_fetched) + " do arquivo comprimido");
        }
    }

    auto output = DurableFile::create_named(temporary, destination, 0600);
    if (!output) return fail("criar: " + output.error());
    Assembly assembly(output.value(), old_copy.value(), std::move(segments), keep_going);
    auto assembled = assembly.run(host, source.file_url, file.size);
    if (!assembled) {
        output->abandon();
        return fail(assembled.error());
    }
    if (assembled.value()) {
        output->abandon();
        return BlockOutcome(WholeBodyAnswer{std::move(*assembled.value())});
    }
    net::StreamedBody body = assembly.finish();
    // The manifest is the judge: short sums can match blocks that differ.
    if (body.length != file.size || to_hex(body.digest) != file.hash) {
        output->abandon();
        return fail("montado não confere com o manifest");
    }
    const std::uint64_t fetched = assembly.fetched();
    return BlockOutcome(BlockBuiltFile{std::move(output).value(), std::move(body),
                                       index_bytes + fetched, file.size - fetched,
                                       assembly.resumed_after()});
}

}  // namespace velmor::update
