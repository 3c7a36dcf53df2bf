#include "update/block_update.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

#include "base/read_only_file.h"
#include "base/sha256.h"
#include "update/block_index.h"
#include "update/block_match.h"
#include "update/client_file_url.h"

namespace velmor::update {

namespace {

// Reused bytes are copied through a buffer this long.
constexpr std::size_t kCopyLength = 1 << 20;

// The index, fetched and checked against the manifest's record before it is read.
Result<BlockIndex> fetch_block_index(net::HttpClient& client, const BlockSource& source,
                                     const PendingDownload& file) {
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

// "bytes F-L/SIZE" exactly, the unit in any case: what a 206 for one range must say.
bool content_range_is(std::string_view text, std::uint64_t first, std::uint64_t last,
                      std::uint64_t size) {
    constexpr std::string_view kUnit = "bytes ";
    if (text.size() < kUnit.size()) return false;
    for (std::size_t i = 0; i < kUnit.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != kUnit[i]) return false;
    }
    text.remove_prefix(kUnit.size());
    auto number = [&](char after) -> std::optional<std::uint64_t> {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end == text.data()) return std::nullopt;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (after != '\0') {
            if (text.empty() || text.front() != after) return std::nullopt;
            text.remove_prefix(1);
        }
        return value;
    };
    const auto from = number('-');
    const auto to = from ? number('/') : std::nullopt;
    const auto total = to ? number('\0') : std::nullopt;
    return total && text.empty() && *from == first && *to == last && *total == size;
}

// Writes the new file in order, hashing it in the same pass.
class Assembly {
public:
    Assembly(DurableFile& output, const std::function<bool()>& keep_going)
        : m_output(output), m_keep_going(keep_going) {}

    [[nodiscard]] Result<void> write(std::string_view data) {
        if (auto written = m_output.write(data); !written) return fail("write: " + written.error());
        m_digest.update(data);
        if (m_body.head.size() < net::StreamedBody::kHeadLength)
            m_body.head.append(data.substr(0, net::StreamedBody::kHeadLength - m_body.head.size()));
        m_body.length += data.size();
        if (m_keep_going && !m_keep_going()) return fail("interrompido");
        return success();
    }

    // Bytes [from, from + length) of the old copy.
    [[nodiscard]] Result<void> copy(const ReadOnlyFile& old_copy, std::uint64_t from,
                                    std::uint64_t length) {
        m_buffer.resize(kCopyLength);
        while (length > 0) {
            const auto piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(length, kCopyLength));
            auto read = old_copy.read_at(from, std::span(m_buffer).first(piece));
            if (!read) return fail("cópia antiga: " + read.error());
            if (read.value() != piece) return fail("cópia antiga encolheu");
            if (auto written = write({reinterpret_cast<const char*>(m_buffer.data()), piece});
                !written)
                return written;
            from += piece;
            length -= piece;
        }
        return success();
    }

    // Bytes [first, last] of the new file from the server, in one range request.
    [[nodiscard]] Result<void> fetch(net::HttpClient& client, const std::string& url,
                                     std::uint64_t first, std::uint64_t last,
                                     std::uint64_t file_size) {
        auto response = client.get_range(url, first, last);
        if (!response) return fail("GET: " + response.error().display_text());
        if (response->status() != 206)
            return fail("intervalo não atendido: HTTP " + std::to_string(response->status()));
        const std::string range = response->header_text("content-range").value_or("");
        if (!content_range_is(range, first, last, file_size))
            return fail("Content-Range errado: " + range);
        const std::uint64_t wanted = last - first + 1;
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
        m_fetched += received;
        return success();
    }

    [[nodiscard]] std::uint64_t fetched() const { return m_fetched; }
    [[nodiscard]] net::StreamedBody finish() {
        m_body.digest = m_digest.finish();
        return std::move(m_body);
    }

private:
    DurableFile& m_output;
    const std::function<bool()>& m_keep_going;
    Sha256 m_digest;
    net::StreamedBody m_body;
    std::uint64_t m_fetched = 0;
    std::vector<std::uint8_t> m_buffer;
};

// Every block in order: runs of missing blocks fetched, one range each; runs of blocks that
// follow each other in the old copy copied in one stretch.
Result<void> assemble(Assembly& assembly, net::HttpClient& client, const std::string& url,
                      const BlockIndex& index, const std::vector<std::uint64_t>& sources,
                      const ReadOnlyFile& old_copy) {
    const std::size_t count = sources.size();
    for (std::size_t i = 0; i < count;) {
        std::size_t end = i + 1;
        if (sources[i] == kBlockMissing) {
            while (end < count && sources[end] == kBlockMissing)
                ++end;
            const std::uint64_t first = index.offset_of(i);
            const std::uint64_t last = index.offset_of(end - 1) + index.length_of(end - 1) - 1;
            if (auto fetched = assembly.fetch(client, url, first, last, index.file_size); !fetched)
                return fetched;
        } else {
            while (end < count && sources[end] != kBlockMissing &&
                   sources[end] == sources[end - 1] + index.block_size)
                ++end;
            const std::uint64_t length = index.offset_of(end) - index.offset_of(i);
            if (auto copied = assembly.copy(old_copy, sources[i], length); !copied) return copied;
        }
        i = end;
    }
    return success();
}

}  // namespace

Result<BlockBuiltFile> build_from_blocks(net::HttpClient& client, const BlockSource& source,
                                         const PendingDownload& file,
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
    Assembly assembly(output.value(), keep_going);
    auto assembled = assemble(assembly, client, client_file_url(source.base_url, file.path),
                              index.value(), sources.value(), old_copy.value());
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
