#pragma once

#include <filesystem>

#include "base/result.h"

namespace velmor::install {

// Extracts every entry of a ZIP file into `target`, over what is there; files the archive does
// not name stay. Fails with "abrir zip: " (the file cannot be opened), "zip: " (not a readable
// ZIP archive) or "extrair: " (an entry cannot be written, or its name or kind would reach out
// of the target: absolute names, "..", links and paths through an existing link are refused).
// Each file lands through a temporary file in its folder, so a destination holds its old or its
// new content, never part of it. Entries extracted before a failure stay.
[[nodiscard]] Result<void> extract_zip(const std::filesystem::path& archive_file,
                                       const std::filesystem::path& target);

}  // namespace velmor::install
