/*
 * Two ways into open_regular, which does the opening; they differ in whether a missing file is an
 * error and in who decides about links.
 */
#include "base/read_only_file.h"

namespace velmor {

Result<std::optional<ReadOnlyFile>> ReadOnlyFile::open_if_present(const std::filesystem::path& path,
                                                                  LinkAtPath link) {
    return open_regular(path, link, WhenMissing::Nothing);
}

Result<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) {
    auto opened = open_regular(path, LinkAtPath::Follow, WhenMissing::Fails);
    if (!opened) return fail(opened.error());
    // Relies on open_regular never succeeding with an empty optional under WhenMissing::Fails.
    return std::move(*opened.value());
}

}  // namespace velmor
