#include <map>
#include <string>
#include <vector>

#include "base/minisign.h"
#include "base/update_server.h"
#include "base/utf8_path.h"
#include "support/release_fixture.h"
#include "support/signed_publication.h"

namespace velmor::test {

Result<void> publish_signed(const std::filesystem::path& client_tree,
                            const std::filesystem::path& output, publisher::SigningKey key,
                            const update::ReleaseStamp& stamp) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(client_tree)) {
        if (!entry.is_regular_file()) continue;
        files[utf8_of(entry.path().lexically_relative(client_tree).generic_wstring())] =
            read_file(entry.path());
    }
    std::vector<ZipEntry> entries;
    for (const auto& [path, content] : files)
        entries.push_back(file_entry(path, content));
    const std::string package = make_zip(entries);
    nlohmann::json manifest = make_manifest(stamp.version, files);
    add_bootstrap(manifest, package);
    const std::string manifest_text = manifest.dump(2) + "\n";
    auto signature =
        key.sign(manifest_text, update::trusted_comment_text(stamp), "signature from a test key");
    if (!signature) return fail(signature.error());

    const std::filesystem::path files_folder = output / path_from_utf8(update_server::kFilesFolder);
    for (const auto& [path, content] : files)
        write_file(files_folder / path_from_utf8(path), content);
    write_file(files_folder / path_from_utf8(update_server::kBootstrapPackage), package);
    write_file(output / path_from_utf8(update_server::kManifestSignaturePath),
               minisign::to_text(signature.value()));
    write_file(output / path_from_utf8(update_server::kManifestPath), manifest_text);
    return success();
}

}  // namespace velmor::test
