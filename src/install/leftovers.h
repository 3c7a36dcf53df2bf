#pragma once

#include <filesystem>

namespace velmor::install {

// Only for a run that holds the target's lock: then no other run is writing these now. Links
// are not followed, and nothing but files named as these are is touched. Best effort: what
// cannot be removed stays for next time.

// Removes every extraction temporary under `target`, at any depth: a killed extraction leaves
// one beside the entry it was writing.
void remove_extraction_temporaries(const std::filesystem::path& target);

// Removes what runs cut short leave in `target`: the bootstrap package and every extraction
// temporary. For a run that has just succeeded, which may have taken the update path and never
// extracted.
void sweep_leftovers(const std::filesystem::path& target);

}  // namespace velmor::install
