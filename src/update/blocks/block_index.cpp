#include "update/blocks/block_index.h"

#include <algorithm>
#include <bit>

namespace velmor::update {

namespace {

constexpr std::uint8_t kFormatVersion = 1;
constexpr std::uint8_t kRollingLength = 4;
constexpr std::uint8_t kStrongLength = 3;
constexpr std::uint64_t kMinBlockSize = 1 << 10;
constexpr std::uint64_t kMaxBlockSize = 1 << 20;

void append_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint64_t read_le(std::string_view bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

}  // namespace

std::uint32_t BlockIndex::length_of(std::size_t i) const {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(block_size, file_size - offset_of(i)));
}

std::uint64_t block_count(std::uint64_t file_size, std::uint32_t block_size) {
    return file_size / block_size + (file_size % block_size != 0 ? 1 : 0);
}

std::uint64_t block_index_size(std::uint64_t file_size, std::uint32_t block_size) {
    return kBlockIndexHeaderSize + block_count(file_size, block_size) * kBlockRecordSize;
}

bool is_valid_block_size(std::uint64_t block_size) {
    return std::has_single_bit(block_size) && block_size >= kMinBlockSize &&
           block_size <= kMaxBlockSize;
}

RollingSum::RollingSum(std::span<const std::uint8_t> block)
    : m_length(static_cast<std::uint32_t>(block.size())) {
    // b = sum of (n - i) * x[i]. Taken in rows of 16 bytes, byte j of row r has i = 16r + j, so
    // b = sum over j of (n - j) * column[j] - 16 * weighted[j], where column[j] sums the bytes of
    // column j and weighted[j] the same bytes times their row: 16 independent lanes the compiler
    // keeps in vector registers. Everything is taken modulo 2^32, which the 16-bit result allows.
    constexpr std::size_t kLanes = 16;
    std::array<std::uint32_t, kLanes> column{};
    std::array<std::uint32_t, kLanes> weighted{};
    const std::size_t rows = block.size() / kLanes;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* row = block.data() + r * kLanes;
        for (std::size_t j = 0; j < kLanes; ++j) {
            column[j] += row[j];
            weighted[j] += static_cast<std::uint32_t>(r) * row[j];
        }
    }
    for (std::size_t j = 0; j < kLanes; ++j) {
        m_a += column[j];
        m_b += (m_length - static_cast<std::uint32_t>(j)) * column[j] - kLanes * weighted[j];
    }
    for (std::size_t i = rows * kLanes; i < block.size(); ++i) {
        m_a += block[i];
        m_b += (m_length - static_cast<std::uint32_t>(i)) * block[i];
    }
    m_a &= 0xffff;
    m_b &= 0xffff;
}

StrongSum strong_sum(std::span<const std::uint8_t> block) {
    Sha256 digest;
    return strong_sum(block, digest);
}

StrongSum strong_sum(std::span<const std::uint8_t> block, Sha256& digest) {
    digest.update(std::as_bytes(block));
    const Sha256Digest full = digest.finish();
    digest.restart();
    StrongSum sum{};
    std::copy_n(full.begin(), sum.size(), sum.begin());
    return sum;
}

BlockIndexWriter::BlockIndexWriter(std::uint32_t block_size) : m_block_size(block_size) {
    m_partial.reserve(block_size);
}

void BlockIndexWriter::add_block(std::span<const std::uint8_t> block) {
    append_le(m_records, RollingSum(block).value(), kRollingLength);
    for (const std::uint8_t byte : strong_sum(block, m_digest))
        m_records += static_cast<char>(byte);
}

void BlockIndexWriter::add(std::span<const std::uint8_t> data) {
    m_file_size += data.size();
    if (!m_partial.empty()) {
        const std::size_t taken = std::min(data.size(), m_block_size - m_partial.size());
        m_partial.insert(m_partial.end(), data.begin(), data.begin() + taken);
        data = data.subspan(taken);
        if (m_partial.size() < m_block_size) return;
        add_block(m_partial);
        m_partial.clear();
    }
    while (data.size() >= m_block_size) {
        add_block(data.first(m_block_size));
        data = data.subspan(m_block_size);
    }
    m_partial.assign(data.begin(), data.end());
}

std::string BlockIndexWriter::finish() {
    if (!m_partial.empty()) add_block(m_partial);
    std::string index(kBlockIndexMagic);
    index += static_cast<char>(kFormatVersion);
    index += static_cast<char>(kRollingLength);
    index += static_cast<char>(kStrongLength);
    index += '\0';
    append_le(index, m_block_size, 4);
    append_le(index, m_file_size, 8);
    return index + m_records;
}

Result<BlockIndex> read_block_index(std::string_view bytes, std::uint64_t file_size,
                                    std::uint32_t block_size) {
    if (!is_valid_block_size(block_size)) return fail("tamanho de bloco inválido");
    const std::uint64_t count = block_count(file_size, block_size);
    if (count > kMaxIndexedBlocks) return fail("blocos demais");
    if (bytes.size() < kBlockIndexHeaderSize || !bytes.starts_with(kBlockIndexMagic))
        return fail("não é um índice de blocos");
    if (static_cast<std::uint8_t>(bytes[8]) != kFormatVersion || bytes[9] != kRollingLength ||
        bytes[10] != kStrongLength || bytes[11] != 0) {
        return fail("formato de índice desconhecido");
    }
    if (read_le(bytes, 12, 4) != block_size || read_le(bytes, 16, 8) != file_size)
        return fail("índice de outro arquivo");
    if (bytes.size() != block_index_size(file_size, block_size)) return fail("índice truncado");

    BlockIndex index{block_size, file_size, {}};
    index.blocks.resize(count);
    std::size_t at = kBlockIndexHeaderSize;
    for (BlockSums& sums : index.blocks) {
        sums.rolling = static_cast<std::uint32_t>(read_le(bytes, at, kRollingLength));
        for (std::size_t i = 0; i < sums.strong.size(); ++i)
            sums.strong[i] = static_cast<std::uint8_t>(bytes[at + kRollingLength + i]);
        at += kBlockRecordSize;
    }
    return index;
}

}  // namespace velmor::update
