#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace velmor::publisher {

// A regular file's bytes mapped read-only into memory, for the compressor, which wants the whole
// of the old and the new file at hand (a patch refers back into the old one anywhere). Never
// opened through a link. The bytes are those of the file when it was mapped only while nobody
// writes it: the publisher maps its own copies and the objects, which nothing rewrites.
class MappedFile {
public:
    [[nodiscard]] static Result<MappedFile> map(const std::filesystem::path& path);

    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    [[nodiscard]] std::string_view bytes() const { return {m_data, m_size}; }

private:
    MappedFile(const char* data, std::size_t size) : m_data(data), m_size(size) {}
    const char* m_data = nullptr;  // none for an empty file
    std::size_t m_size = 0;
};

}  // namespace velmor::publisher
