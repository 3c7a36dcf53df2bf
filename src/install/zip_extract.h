#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace velmor::install {

// Extracts every entry of a ZIP file into `target`, over what is there; files the archive does
// not name stay. Fails with "abrir zip: " (the file cannot be opened), "zip: " (not a readable
// ZIP archive) or "extrair: " (an entry cannot be written, or its name or kind would reach out
// of the target: absolute names, "..", links and paths through an existing link are refused).
// Each file lands through a temporary file in its folder, so a destination holds its old or its
// new content, never part of it. Entries extracted before a failure stay.
// The disk use is bounded: each file entry takes the size its header declares from `byte_budget`
// before it is written and may write no more than that. An entry that would overdraw the budget
// fails with "extrair: " before it is written, one holding more data than it declares as soon as
// that shows, and the entry being written is removed.
// Why an extraction failed: its text, and whether writing an entry found the disk or the quota
// full, when the package the extraction read from is only taking room the next try needs.
struct ExtractionFailure {
    std::string text;
    bool lacked_space = false;
};

[[nodiscard]] Result<void, ExtractionFailure> extract_zip(const std::filesystem::path& archive_file,
                                                          const std::filesystem::path& target,
                                                          std::uint64_t byte_budget);

}  // namespace velmor::install
