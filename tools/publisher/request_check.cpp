/*
 * Checks a publish request and returns the first problem found as an error text. The plain text
 * checks come first, then the launcher and its builds, then the stamps, and last the two folders.
 */
#include "publisher/request_check.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "publisher/launcher_builds.h"
#include "publisher/release_signatures.h"
#include "selfupdate/launcher_version.h"

namespace velmor::publisher {

namespace {

// Compares whole path components, so /srv/tree2 is not inside /srv/tree although the text begins
// alike. A folder counts as inside itself.
bool is_inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto [outer_end, inner_it] =
        std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return outer_end == outer.end();
}

}  // namespace

// The result is the end of a sentence, which the caller begins with the name of the text.
std::string version_problem(const std::string& version) {
    if (version.empty()) return "is empty";
    if (!is_valid_utf8(version)) return "is not UTF-8";
    for (const char c : version) {
        // Where char is signed, the bytes of a non-ASCII letter are negative and would pass for
        // control characters: 0xC3 would be -61, below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return "holds a control character";
    }
    if (trim_white_space(version) != version) {
        return "begins or ends with white space, which the launcher trims from the installed "
               "version, so every player would be offered this update forever";
    }
    return {};
}

Result<void> check_request(const PublishRequest& request) {
    if (const std::string problem = version_problem(request.version); !problem.empty()) {
        return fail("version text " + problem);
    }
    if (request.kept_manifests < kFewestKeptManifests) {
        return fail("the objects of at least " + std::to_string(kFewestKeptManifests) +
                    " manifests are kept: players in the middle of an update still fetch the "
                    "previous release's");
    }
    if (request.launcher) {
        if (request.launcher->version.empty()) return fail("the launcher version text is empty");
        if (!is_valid_utf8(request.launcher->version) || !is_valid_utf8(request.launcher->url)) {
            return fail("the launcher version and URL must be UTF-8 text");
        }
        if (request.launcher->url.empty()) return fail("the launcher URL is empty");
        // The version is part of each build's address, and launchers compare it with their own.
        if (!request.launcher->builds.empty() &&
            !selfupdate::LauncherVersion::read(request.launcher->version)) {
            return fail("launcher version " + request.launcher->version +
                        ": a launcher build's version is numbers joined by dots, e.g. 3.1.0");
        }
        // The platform is tested before the build, so check_launcher_build() is only called with
        // one the launcher knows. One bad build refuses the whole request.
        for (const auto& [platform, file] : request.launcher->builds) {
            if (!is_launcher_build_platform(platform)) {
                return fail("launcher build for " + platform +
                            ": not a platform the launcher knows (" +
                            launcher_build_platforms_text() + ")");
            }
            if (auto checked = check_launcher_build(platform, file, request.launcher->version);
                !checked) {
                return fail(checked.error());
            }
        }
    }
    // The stamps can be built only here, since they read the signing; for the same reason the
    // launcher is tested before record_stamp() is called.
    if (request.signing) {
        if (!fits_trusted_comment(manifest_stamp(request))) {
            return fail("version text too long for the signature's trusted comment");
        }
        if (request.launcher && !fits_trusted_comment(record_stamp(request))) {
            return fail("launcher version text too long for the signature's trusted comment");
        }
    }
    std::error_code tree_error;
    std::error_code output_error;
    // Resolves links and ".." so that two spellings of one folder compare alike. The weak form
    // also accepts a path whose last parts do not exist yet, as with an output folder on its first
    // release.
    const auto tree = std::filesystem::weakly_canonical(request.client_tree, tree_error);
    const auto output = std::filesystem::weakly_canonical(request.output, output_error);
    if (!tree_error && !output_error && is_inside(output, tree)) {
        return fail("the output folder " + request.output.string() +
                    " lies inside the client tree; the next release would publish this one");
    }
    return success();
}

}  // namespace velmor::publisher
