#include "publisher/launcher_record.h"

#include <nlohmann/json.hpp>

namespace velmor::publisher {

std::string launcher_record_text(const LauncherRelease& launcher, const FileDigest& program,
                                 const std::vector<StagedBuild>& builds) {
    nlohmann::json record = {{"version", launcher.version},
                             {"size", program.size},
                             {"hash", program.hash},
                             {"url", launcher.url}};
    // Only with builds: a record without them is byte for byte what it was before builds.
    if (!builds.empty()) record["builds"] = builds_member(builds, launcher.version);
    return record.dump(2) + "\n";
}

}  // namespace velmor::publisher
