/*
 * Walks the repository folder on disk and turns it into a list of upload stages in JSON. Each file
 * is put into a stage by its path alone; then every suite is checked for its InRelease, and its
 * signed files are put in upload order. The stages run from the files that are named to the files
 * that name them: packages, indexes by hash, indexes, signed files. Nothing is sent or changed
 * here, and the first failure ends the work with a message instead of a plan.
 */
#include "publisher/apt_repository_plan.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "publisher/served_files.h"

namespace velmor::publisher {

namespace {

constexpr std::string_view kRepositoryRoot = "apt";
constexpr std::string_view kPoolFolder = "pool";
constexpr std::string_view kSuitesFolder = "dists";
constexpr std::string_view kByHashFolder = "by-hash";
// The signed files of a suite in upload order: the detached pair first, then the one apt asks
// for first, so that an apt reading either form finds the indexes it names already there.
constexpr std::array<std::string_view, 3> kSignedFiles = {"Release", "Release.gpg", "InRelease"};

// What a cache may keep for good (a name given to one content only), and what it must ask for
// again before each use.
constexpr std::string_view kKeptForGood = "public, max-age=31536000, immutable";
constexpr std::string_view kAskedAgain = "no-cache";

// Whether a file already on the remote may be replaced, and whether a stage's files go in one
// transfer or one after another in their order.
enum class Overwrite { Never, Allowed };
enum class Sending { Together, OneByOne };

// Paths are relative to the repository root, with "/" between names. The first three lists end up
// sorted; signed_files stays in the order of the walk, because signed_in_order uses it only to
// look paths up.
struct RepositoryFiles {
    std::vector<std::string> pool;
    std::vector<std::string> by_hash;
    std::vector<std::string> indexes;
    std::vector<std::string> signed_files;
};

bool is_signed_file(std::string_view name) {
    return std::find(kSignedFiles.begin(), kSignedFiles.end(), name) != kSignedFiles.end();
}

// Every file of the repository, below its root and sorted into its stage; the publisher's
// temporaries left out.
Result<RepositoryFiles> repository_files(const std::filesystem::path& root) {
    RepositoryFiles files;
    std::error_code error;
    std::filesystem::recursive_directory_iterator entries(root, error);
    for (; !error && entries != std::filesystem::recursive_directory_iterator();
         entries.increment(error)) {
        const std::filesystem::path relative = entries->path().lexically_relative(root);
        if (is_publisher_temporary(entries->path().filename().string())) {
            // Without this the walk would go into a temporary folder and list its files, whose own
            // names need not look temporary.
            if (entries->is_directory(error)) entries.disable_recursion_pending();
            continue;
        }
        if (entries->is_directory(error)) continue;
        const std::string path = relative.generic_string();
        const std::string top = relative.begin()->string();
        // Counts the names in the path: "dists/stable/Release" has 3 and is a suite's signed file,
        // while "dists/stable/main/binary-amd64/Release" has 5 and falls through to the indexes.
        const bool suite_level = std::distance(relative.begin(), relative.end()) == 3;
        if (top == kPoolFolder) {
            files.pool.push_back(path);
        } else if (top == kSuitesFolder && suite_level &&
                   is_signed_file(relative.filename().string())) {
            files.signed_files.push_back(path);
        } else if (path.find("/" + std::string(kByHashFolder) + "/") != std::string::npos) {
            files.by_hash.push_back(path);
        } else {
            // Whatever no other branch took lands here, also a file outside pool and dists, so it
            // may be replaced and is asked for again rather than cached for good.
            files.indexes.push_back(path);
        }
    }
    // A failed start or step ends the loop above, so the lists may be partial here and must not be
    // returned.
    if (error) return fail(root.string() + ": " + error.message());
    for (auto* list : {&files.pool, &files.by_hash, &files.indexes})
        std::sort(list->begin(), list->end());
    return files;
}

// The suites' signed files in upload order, every suite with its InRelease.
Result<std::vector<std::string>> signed_in_order(const std::filesystem::path& root,
                                                 const std::vector<std::string>& found) {
    std::vector<std::string> ordered;
    std::error_code error;
    const std::filesystem::path suites = root / kSuitesFolder;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator suite(suites, error);
         !error && suite != std::filesystem::directory_iterator(); suite.increment(error)) {
        const std::string name = suite->path().filename().string();
        if (!is_publisher_temporary(name) && suite->is_directory(error)) names.push_back(name);
    }
    // A missing dists folder is let through to the check for no suite below, whose message says
    // what to run.
    if (error && error != std::errc::no_such_file_or_directory) {
        return fail(suites.string() + ": " + error.message());
    }
    if (names.empty()) {
        return fail(root.string() + " holds no suite: run velmor-publish-apt again to finish it");
    }
    // The order in which a folder is read is not fixed; sorting gives the same plan for the same
    // suites.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string prefix = std::string(kSuitesFolder) + "/" + name + "/";
        if (std::find(found.begin(), found.end(), prefix + "InRelease") == found.end()) {
            return fail((suites / name).string() +
                        " holds no InRelease: run velmor-publish-apt again to finish it");
        }
        for (std::string_view signed_file : kSignedFiles) {
            const std::string path = prefix + std::string(signed_file);
            // Release and Release.gpg are optional here, so only those found are added. With all
            // three present, suites beta and stable give beta's Release, Release.gpg and
            // InRelease, then stable's three.
            if (std::find(found.begin(), found.end(), path) != found.end()) ordered.push_back(path);
        }
    }
    return ordered;
}

nlohmann::json stage(std::string_view what, const std::vector<std::string>& files,
                     Overwrite overwrite, Sending sending, std::string_view cache_control) {
    return {{"what", what},
            {"files", files},
            {"immutable", overwrite == Overwrite::Never},
            {"one_by_one", sending == Sending::OneByOne},
            {"cache_control", cache_control}};
}

}  // namespace

Result<std::optional<nlohmann::json>> apt_repository_plan(const std::filesystem::path& output) {
    const std::filesystem::path root = output / kRepositoryRoot;
    std::error_code error;
    // No repository is a success with an empty value, which lets deploy_plan leave the member out
    // instead of refusing the release.
    if (!std::filesystem::is_directory(root, error)) return std::optional<nlohmann::json>();
    auto files = repository_files(root);
    if (!files) return fail(files.error());
    auto signed_files = signed_in_order(root, files->signed_files);
    if (!signed_files) return fail(signed_files.error());
    std::vector<std::string> served_as_sent;
    // The slash makes the whole file name match, not just its end; the copy keeps the suites'
    // sorted order.
    std::copy_if(signed_files->begin(), signed_files->end(), std::back_inserter(served_as_sent),
                 [](const std::string& path) { return path.ends_with("/InRelease"); });
    nlohmann::json plan = {
        {"root", kRepositoryRoot},
        {"stages",
         {stage("packages", files->pool, Overwrite::Never, Sending::Together, kKeptForGood),
          stage("indexes by hash", files->by_hash, Overwrite::Never, Sending::Together,
                kKeptForGood),
          stage("indexes", files->indexes, Overwrite::Allowed, Sending::Together, kAskedAgain),
          stage("signed release files", signed_files.value(), Overwrite::Allowed, Sending::OneByOne,
                kAskedAgain)}},
        {"served_as_sent", served_as_sent}};
    return std::optional<nlohmann::json>(std::move(plan));
}

}  // namespace velmor::publisher
