// The patches of the launcher builds (launcher_builds.h): from earlier builds of the platform to
// the one a release announces.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>

#include "base/file_descriptor.h"
#include "base/sha256.h"
#include "base/update_server.h"
#include "publisher/launcher_builds.h"
#include "publisher/mapped_file.h"
#include "publisher/served_files.h"
#include "selfupdate/launcher_version.h"

namespace velmor::publisher {

namespace {

// A candidate to patch from: the version its folder name reads as, and its program, a regular file
// when listed.
struct EarlierBuild {
    selfupdate::LauncherVersion version;
    std::filesystem::path program;
};

// The builds of the highest versions below `version` published for `platform`, the highest first.
std::vector<EarlierBuild> earlier_builds(const std::filesystem::path& output,
                                         const std::string& platform,
                                         const selfupdate::LauncherVersion& version) {
    const std::filesystem::path folder = output / update_server::kLauncherBuildsFolder / platform;
    std::vector<EarlierBuild> found;
    std::error_code error;
    // A folder that is missing or cannot be opened gives an end iterator, hence no candidates and
    // no failure: the first build of a platform simply gets no patches. An error midway ends the
    // loop and keeps what was found so far.
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        const auto earlier = selfupdate::LauncherVersion::read(name);
        // Strictly lower, so a folder already there for the version being published is not taken
        // as its own predecessor. Names that do not read as a version are passed over.
        if (!earlier || !(*earlier < version)) continue;
        const std::filesystem::path program =
            output / update_server::launcher_build_path(platform, name);
        std::error_code status_error;
        // symlink_status judges a link itself, not its target, so a linked program is skipped, as
        // is one that is missing or cannot be examined.
        if (std::filesystem::symlink_status(program, status_error).type() !=
            std::filesystem::file_type::regular) {
            continue;
        }
        found.push_back({*earlier, program});
    }
    std::sort(found.begin(), found.end(),
              [](const EarlierBuild& a, const EarlierBuild& b) { return b.version < a.version; });
    // With five earlier builds, the two of the lowest versions are dropped. The cut comes before
    // the caller opens the programs, so one that turns out unusable is not replaced by an older
    // build.
    if (found.size() > kPatchedEarlierBuilds) {
        found.erase(found.begin() + kPatchedEarlierBuilds, found.end());
    }
    return found;
}

// The patch from `old` (the earlier build's bytes, whose SHA-256 is `from`) to `build`: the one
// at its address when it gives the build, else a new one when it is smaller than the build.
Result<std::optional<StagedBuildPatch>> patch_build(const StagedBuild& build,
                                                    std::string_view content, std::string_view old,
                                                    const std::string& from,
                                                    const std::filesystem::path& destination) {
    struct stat status {};
    // lstat looks at the address itself, so a link there, even a dangling one, counts as taken and
    // is refused below.
    if (::lstat(destination.c_str(), &status) == 0) {
        const auto refused = [&](const std::string& why) {
            return fail("launcher build patch " + destination.string() + " is already there but " +
                        why + "; a patch is never replaced: move it away and publish again");
        };
        if (!S_ISREG(status.st_mode)) return refused("is no regular file");
        auto there = MappedFile::map(destination);
        if (!there) return refused("cannot be read: " + there.error());
        // Decoding against this very earlier build is the test, not equality with a freshly made
        // patch: a file with other bytes is still good if it yields the announced build.
        if (auto checked = check_frame(there->bytes(), old, build.digest.size, build.digest.hash);
            !checked) {
            return refused("does not give this build from " + from + ": " + checked.error());
        }
        // The size and hash come from the file already there, since those are the bytes that will
        // be served. Without a copy, put_builds_in_place has nothing to rename.
        return std::optional(StagedBuildPatch{
            from, destination, {there->bytes().size(), sha256_hex(there->bytes())}, std::nullopt});
    }
    // errno is still the one lstat set, as the branch above was not entered. Only ENOENT shows
    // that the address is free; another error could hide a patch that must not be replaced.
    if (errno != ENOENT) {
        return fail("launcher build patch " + destination.string() + ": " + os_error(errno));
    }
    auto copy = create_served_beside(destination);
    if (!copy) return fail(destination.string() + ": " + copy.error());
    auto frame = write_patch(old, content, copy.value());
    if (!frame) return fail(destination.string() + ": " + frame.error());
    // A patch of the same size saves nothing, so equality also drops it: for a build of 1000
    // bytes, a frame of 999 is kept and one of 1000 is not. The empty optional tells the caller
    // this is a success without a patch.
    if (frame->size >= build.digest.size) {
        copy->abandon();
        return std::optional<StagedBuildPatch>();
    }
    // The check reads back the file just written, not the buffers it was made from, so it covers
    // the bytes that will be renamed into place.
    auto written = MappedFile::map(copy->path());
    if (!written) return fail(written.error());
    if (auto checked = check_frame(written->bytes(), old, build.digest.size, build.digest.hash);
        !checked) {
        return fail(destination.string() +
                    ": the patch made does not give the build: " + checked.error());
    }
    // Flushed before put_builds_in_place renames it, so that the final address does not come to
    // name contents a crash could lose.
    if (auto synced = copy->sync(); !synced) {
        return fail(destination.string() + ": " + synced.error());
    }
    return std::optional(
        StagedBuildPatch{from, destination, std::move(frame).value(), std::move(copy).value()});
}

}  // namespace

// Relies on the digests and copies filled in by stage_launcher_builds, and has to run before
// put_builds_in_place for the new patches to be renamed along with their builds. A failure can
// leave patches already appended to `builds`, so the caller should give up the release and not go
// on with them.
Result<std::vector<std::string>> stage_build_patches(std::vector<StagedBuild>& builds,
                                                     const std::string& version,
                                                     const std::filesystem::path& output) {
    std::vector<std::string> unusable;
    const auto own = selfupdate::LauncherVersion::read(version);
    // Without a readable version nothing can be ranked as earlier, so there are no patches and
    // nothing to report.
    if (!own) return unusable;
    for (StagedBuild& build : builds) {
        // The bytes announced: the copy just made, or the same bytes already at the address.
        auto content = MappedFile::map(build.copy ? build.copy->path() : build.destination);
        if (!content) return fail("launcher build for " + build.platform + ": " + content.error());
        // The digest comes from an earlier reading, and both the size limit for patches and the
        // decoding check are measured against it, so content of another length cannot be used.
        if (content->bytes().size() != build.digest.size) {
            return fail("launcher build for " + build.platform +
                        ": changed while the release was published");
        }
        // Read first, so that the patches are made, and listed, in the order of their "from".
        std::map<std::string, MappedFile> earlier;
        for (const EarlierBuild& candidate : earlier_builds(output, build.platform, *own)) {
            auto old = MappedFile::map(candidate.program);
            if (!old) {
                unusable.push_back(build.platform + " " + candidate.version.text() + ": " +
                                   old.error());
                continue;
            }
            // A pair of sizes that can_patch declines is skipped without an entry in `unusable`,
            // which lists only programs that could not be read.
            if (!can_patch(old->bytes().size(), content->bytes().size())) continue;
            std::string from = sha256_hex(old->bytes());
            // A build with the announced bytes under a lower version needs no patch. Since the map
            // is keyed by hash, two earlier versions with identical bytes share one patch.
            if (from != build.digest.hash) earlier.emplace(std::move(from), std::move(old).value());
        }
        for (const auto& [from, old] : earlier) {
            const std::filesystem::path destination =
                output / update_server::launcher_build_patch_path(build.platform, version, from);
            auto patch = patch_build(build, content->bytes(), old.bytes(), from, destination);
            if (!patch) return fail(patch.error());
            if (patch.value()) build.patches.push_back(std::move(*patch.value()));
        }
    }
    return unusable;
}

}  // namespace velmor::publisher
