#pragma once

#include <filesystem>
#include <string>

#include "base/process_services.h"
#include "base/progress.h"
#include "base/result.h"
#include "base/server_addresses.h"

namespace velmor::update {

// Brings the files the manifest lists in `target` up to date, one download at a time, each
// through a temporary file checked twice before it replaces the old one. Returns the manifest's
// version text. Files the manifest does not list are never touched.
[[nodiscard]] Result<std::string> update_client_files(Progress& progress,
                                                      const ServerAddresses& server,
                                                      const ProcessServices& services,
                                                      const std::filesystem::path& target);

}  // namespace velmor::update
