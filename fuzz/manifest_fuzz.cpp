// A client manifest as the update server could send it: plan_update and read_bootstrap_package
// over any JSON, with a local check whose answers come from the manifest's own sizes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_members.h"
#include "support.h"
#include "update/release/manifest_rules.h"
#include "update/release/temporary_path.h"
#include "update/update_plan.h"

namespace {

using velmor::Result;
using velmor::fuzz::check;
using namespace velmor::update;

bool is_lower_hex_digest(std::string_view hash) {
    return hash.size() == 64 && std::all_of(hash.begin(), hash.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Relative, without a ".." segment, and still below the folder once joined to it.
bool stays_inside_a_target(std::string_view path) {
    const std::filesystem::path relative(path);
    if (relative.is_absolute() || relative.has_root_name()) return false;
    if (std::any_of(relative.begin(), relative.end(),
                    [](const auto& part) { return part == ".."; })) {
        return false;
    }
    const std::filesystem::path target = "/target";
    const std::string joined = (target / relative).lexically_normal().string();
    return joined.starts_with("/target/");
}

std::string folder_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(path.substr(0, slash == std::string_view::npos ? 0 : slash));
}

struct Examined {
    ManifestFile file;
    bool current = false;
};

void check_plan(const nlohmann::json& manifest) {
    std::vector<Examined> examined;
    bool check_failed = false;
    // The size decides: multiples of 3 are current, of 7 (but not 3) fail, the rest differ.
    auto plan = plan_update(manifest, [&](const ManifestFile& file) -> Result<bool> {
        check(is_valid_manifest_path(file.path), "only valid paths are examined");
        check(is_lower_hex_digest(file.hash), "examined hashes are 64 lower-case hex digits");
        check(examined.empty() || examined.back().file.path < file.path,
              "files are examined in ascending byte order, once each");
        const bool current = file.size % 3 == 0;
        examined.push_back({file, current});
        if (!current && file.size % 7 == 0) {
            check_failed = true;
            return velmor::fail("the check failed");
        }
        return current;
    });
    if (!plan) {
        check(!plan.error().empty(), "a refused manifest says why");
        if (check_failed) check(plan.error().starts_with("verificar "), "check failures prefixed");
        return;
    }

    check(!check_failed, "a failing check refuses the plan");
    const nlohmann::json& files = manifest.at("files");
    check(files.contains(std::string(kClientExecutable)), "an accepted manifest lists the client");
    check(plan->version == manifest.at("version").get<std::string>(), "version kept as sent");
    check(examined.size() == files.size(), "every listed file is examined");

    std::vector<std::string> outdated;
    for (const Examined& entry : examined) {
        check(files.contains(entry.file.path), "examined files are listed");
        check(plan->occupied.contains(entry.file.path), "every listed path is occupied");
        for (std::string folder = folder_of(entry.file.path); !folder.empty();
             folder = folder_of(folder)) {
            check(plan->occupied.contains(folder), "every listed path's folders are occupied");
        }
        if (!entry.current) outdated.push_back(entry.file.path);
    }
    for (const std::string& path : plan->occupied) {
        const bool folder_of_listed = std::any_of(examined.begin(), examined.end(), [&](auto& e) {
            return e.file.path.starts_with(path + "/");
        });
        check(files.contains(path) || folder_of_listed,
              "only listed paths and their folders are occupied");
    }

    check(plan->pending.size() == outdated.size(), "exactly the outdated files are pending");
    for (std::size_t i = 0; i < plan->pending.size(); ++i) {
        const PendingDownload& pending = plan->pending[i];
        check(pending.path == outdated[i], "pending in examination order");
        check(i == 0 || plan->pending[i - 1].path < pending.path, "pending sorted, no repeats");
        check(is_valid_manifest_path(pending.path), "pending paths pass the path rule");
        check(stays_inside_a_target(pending.path), "pending paths stay inside the target");
        check(is_lower_hex_digest(pending.hash), "pending hashes are 64 lower-case hex digits");
        check(velmor::unsigned_member(files.at(pending.path), "size") == pending.size,
              "pending sizes as listed");

        const std::string temporary = temporary_path(pending.path, plan->occupied);
        check(temporary != pending.path, "a temporary name is never the file itself");
        check(!plan->occupied.contains(temporary),
              "a temporary name is never a listed path nor a folder of one");
        check(folder_of(temporary) == folder_of(pending.path), "a temporary sits beside its file");
        check(temporary.ends_with(".vxtmp"), "temporary names end in .vxtmp");
        check(is_valid_manifest_path(temporary), "temporary names pass the path rule");
    }
}

void check_bootstrap(const nlohmann::json& manifest) {
    auto package = read_bootstrap_package(manifest);
    if (!package) {
        check(!package.error().empty(), "a refused bootstrap record says why");
        return;
    }
    const nlohmann::json& bootstrap = manifest.at("bootstrap");
    check(bootstrap.at("hash").get<std::string>() == package->hash, "bootstrap hash as sent");
    check(velmor::unsigned_member(bootstrap, "size") == package->size,
          "bootstrap size as sent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto manifest = nlohmann::json::parse(data, data + size, nullptr, false);
    if (manifest.is_discarded()) return 0;  // the updater fails before planning
    check_plan(manifest);
    check_bootstrap(manifest);
    return 0;
}
