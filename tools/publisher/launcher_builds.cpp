/*
 * Takes launcher builds from the program files given to their lasting addresses in the release
 * folder, and describes them for the launcher record. A build is checked by size and version
 * resource, then staged: its address is judged, its bytes are hashed, and a copy is written aside
 * unless the same bytes are already there. The StagedBuild entries carry digests and pending
 * copies from one step to the next, so the renaming must come after staging. Until then, the
 * addresses themselves are untouched.
 */
#include "publisher/launcher_builds.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/file_descriptor.h"
#include "base/make_folders.h"
#include "publisher/served_files.h"
#include "selfupdate/program_version.h"
#include "selfupdate/published_build.h"

namespace velmor::publisher {

bool is_launcher_build_platform(std::string_view platform) {
    return std::find(kLauncherBuildPlatforms.begin(), kLauncherBuildPlatforms.end(), platform) !=
           kLauncherBuildPlatforms.end();
}

std::string launcher_build_platforms_text() {
    std::string text;
    for (const std::string_view platform : kLauncherBuildPlatforms) {
        if (!text.empty()) text += ", ";
        text += platform;
    }
    return text;
}

Result<void> check_launcher_build(const std::string& platform, const std::filesystem::path& file,
                                  const std::string& version) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return success();
    // Launchers refuse to fetch more than this for a build: announcing one would fail them all.
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // When the size cannot be read, file_size returns the largest value of its type, which would
    // be reported as a build over the limit; testing the error first leaves that case to
    // read_program_version below.
    if (!error && size > selfupdate::kMostBuildBytes) {
        return fail("launcher build for " + platform + ": " + std::to_string(size) +
                    " bytes, more than the " + std::to_string(selfupdate::kMostBuildBytes) +
                    " launchers take");
    }
    const auto published = selfupdate::LauncherVersion::read(version);
    const std::string what = "launcher build for " + platform + ": " + file.string();
    const selfupdate::ProgramVersion own = selfupdate::read_program_version(file);
    if (const auto* found = std::get_if<selfupdate::LauncherVersion>(&own)) {
        // Parsed versions are compared, not their text. If `version` itself cannot be read,
        // nothing matches it and the build is refused as a mismatch.
        if (published && *found == *published) return success();
        return fail(what + " is version " + found->text() + " by its version resource, not " +
                    version + ": publish it as its own version, or build it as " + version);
    }
    switch (std::get<selfupdate::ProgramVersionFault>(own)) {
        case selfupdate::ProgramVersionFault::NotAProgram:
            return fail(what + " is not a Windows program");
        case selfupdate::ProgramVersionFault::NoVersionResource:
            return fail(what + " has no version resource saying which version it is");
        case selfupdate::ProgramVersionFault::Unreadable:
            // Leaves the switch for the return below, which also covers any value the cases do not
            // name.
            break;
    }
    return fail(what + ": cannot be read");
}

Result<std::vector<StagedBuild>> stage_launcher_builds(
    const std::map<std::string, std::filesystem::path>& builds, const std::string& version,
    const std::filesystem::path& output) {
    // Every address is judged before the first copy is made, so one that is taken refuses the
    // release with nothing written.
    std::vector<StagedBuild> staged;
    std::vector<std::optional<std::filesystem::path>> to_copy;  // beside each: none when reused
    for (const auto& [platform, file] : builds) {
        const std::filesystem::path destination =
            output / update_server::launcher_build_path(platform, version);
        struct stat status {};
        if (::lstat(destination.c_str(), &status) != 0) {
            // Only ENOENT means the address is free. On another error, such as a denied
            // permission, a build could be there unseen, so the release is refused.
            if (errno != ENOENT) {
                return fail("launcher build " + destination.string() + ": " + os_error(errno));
            }
            // The digest stays empty until the copying loop fills it in. `staged` and `to_copy`
            // must grow together, because that loop pairs them by index.
            staged.push_back({platform, destination, {}, std::nullopt});
            to_copy.emplace_back(file);
            continue;
        }
        // A link is never followed: what it points to could change under an address that must not.
        if (!S_ISREG(status.st_mode)) {
            return fail("launcher build " + destination.string() +
                        " is already there but is no regular file; a build is never replaced: "
                        "move it away and publish again");
        }
        // Hashed without a copy, as the address is taken: the outcome is either reuse or refusal.
        auto offered = read_and_hash(file, nullptr);
        if (!offered) return fail("launcher build for " + platform + ": " + offered.error());
        // A size that differs already tells, without reading the file there.
        std::optional<FileDigest> held;
        if (static_cast<std::uint64_t>(status.st_size) == offered->size) {
            auto read = read_and_hash(destination, nullptr);
            if (!read) {
                return fail("launcher build " + destination.string() +
                            " is already there but cannot be checked: " + read.error());
            }
            held = std::move(read).value();
        }
        // `held` is empty when the sizes differed, for example 1000 bytes there against 1001
        // offered. The size is compared again after reading because the file may have changed
        // since lstat.
        if (!held || held->size != offered->size || held->hash != offered->hash) {
            const std::string there =
                held ? std::to_string(held->size) + " bytes whose SHA-256 is " + held->hash
                     : std::to_string(status.st_size) + " bytes";
            return fail("a build of version " + version + " for " + platform +
                        " is already published with other bytes at " + destination.string() + " (" +
                        there + "; this one is " + std::to_string(offered->size) +
                        " bytes whose SHA-256 is " + offered->hash +
                        "); a version is published once per platform: give this build a newer "
                        "version");
        }
        // Both files have the same size and hash here, so the offered file's digest also describes
        // the one that will be served.
        staged.push_back({platform, destination, std::move(offered).value(), std::nullopt});
        to_copy.emplace_back();
    }

    // Copied aside and hashed in the same pass: the record announces the bytes of the copy.
    for (std::size_t i = 0; i < staged.size(); ++i) {
        if (!to_copy[i]) continue;
        StagedBuild& build = staged[i];
        const std::filesystem::path& destination = build.destination;
        // Folders are made only in this second pass, so an address refused in the first leaves no
        // empty version folder behind.
        if (auto made = make_folders(destination.parent_path()); !made) {
            return fail(destination.parent_path().string() + ": " + made.error());
        }
        auto copy = create_served_beside(destination);
        if (!copy) return fail(destination.string() + ": " + copy.error());
        auto digest = read_and_hash(*to_copy[i], &copy.value());
        if (!digest) return fail("launcher build for " + build.platform + ": " + digest.error());
        // The contents reach the disk before put_builds_in_place gives them their final name; in
        // the other order, a crash could leave that name on an incomplete file.
        if (auto synced = copy->sync(); !synced) {
            return fail(destination.string() + ": " + synced.error());
        }
        build.digest = std::move(digest).value();
        // The entry now owns the copy, and its presence is what marks the build as still to be
        // renamed.
        build.copy.emplace(std::move(copy).value());
    }
    return staged;
}

// A failed commit returns at once, and the copies renamed before it stay at their addresses.
// Publishing the same bytes again finds them there and reuses them, so the work can be resumed.
Result<void> put_builds_in_place(std::vector<StagedBuild>& builds) {
    FolderSyncs renamed;
    for (StagedBuild& build : builds) {
        if (build.copy) {
            // The commits share one FolderSyncs, so the folders are flushed together by the single
            // call at the end and not after each rename.
            if (auto committed = build.copy->commit(renamed); !committed) {
                return fail(build.destination.string() + ": " + committed.error());
            }
        }
        for (StagedBuildPatch& patch : build.patches) {
            if (!patch.copy) continue;
            if (auto committed = patch.copy->commit(renamed); !committed) {
                return fail(patch.destination.string() + ": " + committed.error());
            }
        }
    }
    renamed.flush();
    return success();
}

nlohmann::json builds_member(const std::vector<StagedBuild>& builds, const std::string& version) {
    // Made an object explicitly, so that an empty list of builds gives {} and not null.
    nlohmann::json member = nlohmann::json::object();
    for (const StagedBuild& build : builds) {
        // Only digests are read, not the copies, so the result is the same before and after the
        // renaming.
        member[build.platform] = {
            {"version", version}, {"size", build.digest.size}, {"sha256", build.digest.hash}};
        // Only with patches: a build without any has the entry it had before patches.
        if (build.patches.empty()) continue;
        nlohmann::json patches = nlohmann::json::array();
        // Keeps the order of `build.patches`, which stage_build_patches fills by ascending "from",
        // so the same patches give the same JSON.
        for (const StagedBuildPatch& patch : build.patches) {
            patches.push_back(
                {{"from", patch.from}, {"hash", patch.frame.hash}, {"size", patch.frame.size}});
        }
        member[build.platform]["patches"] = std::move(patches);
    }
    return member;
}

}  // namespace velmor::publisher
