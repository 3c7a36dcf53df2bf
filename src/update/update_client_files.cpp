#include "update/update_client_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "base/output_file.h"
#include "base/sha256.h"
#include "net/http_client.h"
#include "net/reason_phrases.h"
#include "update/client_file_url.h"
#include "update/client_manifest.h"
#include "update/manifest_rules.h"
#include "update/temporary_path.h"
#include "update/update_plan.h"
#include "update/verify_local_file.h"

namespace velmor::update {

namespace {

constexpr mode_t kExecutableMode = 0755;
constexpr mode_t kFileMode = 0644;

std::string status_text(int status) {
    return std::to_string(status) + " " + net::reason_phrase_or_unknown(status);
}

// A replaced file keeps its permission bits; a new client executable must be startable.
mode_t mode_for(const std::filesystem::path& destination, std::string_view path) {
    struct stat existing {};
    if (::stat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        return existing.st_mode & 0777;
    }
    return path == kClientExecutable ? kExecutableMode : kFileMode;
}

Result<void> fetch_file(net::HttpClient& client, const Endpoints& endpoints,
                        const std::filesystem::path& target, const PendingDownload& file) {
    const std::string& path = file.path;
    const std::string url = client_file_url(endpoints.base_url, path);
    const std::filesystem::path destination = target / path;

    std::error_code folder_error;
    std::filesystem::create_directories(destination.parent_path(), folder_error);
    if (folder_error) return fail("pasta " + path + ": " + folder_error.message());

    const std::filesystem::path temporary = temporary_path(destination);

    auto response = client.get(url);
    if (!response) return fail("GET " + path + ": " + response.error().display_text());
    const int status = response->status();
    if (status < 200 || status > 299) return fail(path + " HTTP " + status_text(status));

    auto output = OutputFile::create(temporary, mode_for(destination, path));
    if (!output) return fail("criar " + path + ": " + output.error());

    // Written and hashed in one pass; the manifest's size is judged by the checks below.
    Sha256 digest;
    while (true) {
        auto chunk = response->next_chunk();
        if (!chunk) return fail("stream " + path + ": " + chunk.error().display_text());
        if (!chunk.value()) break;
        const std::string& data = *chunk.value();
        if (auto written = output->write(data); !written) {
            return fail("write " + path + ": " + written.error());
        }
        digest.update(data);
    }
    if (auto synced = output->sync_and_close(); !synced) {
        return fail("sync " + path + ": " + synced.error());
    }

    if (to_hex(digest.finish()) != file.hash) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return fail("integridade falhou em " + path +
                    " — instalação anterior preservada, tente de novo");
    }
    // Read back what reached the disk, not what went through memory.
    auto check = verify_local_file(temporary, file.size, file.hash);
    if (!check)
        return fail("atualizar " + path + ": " + check.error() + "; arquivo anterior preservado");
    if (!check.value()) {
        return fail("atualizar " + path +
                    ": download nao confere com o manifest; arquivo anterior preservado");
    }

    // Rename only after both checks: the old file survives every failure before this point.
    if (std::rename(temporary.c_str(), destination.c_str()) != 0) {
        return fail("atualizar " + path + ": " + os_error(errno) + "; arquivo anterior preservado");
    }
    sync_folder(destination.parent_path());
    return success();
}

}  // namespace

Result<std::string> update_client_files(Progress& progress, const Endpoints& endpoints,
                                        const std::filesystem::path& target) {
    progress.stage("verificando arquivos…");

    auto manifest = fetch_client_manifest(endpoints);
    if (!manifest) return fail(manifest.error());

    // Nothing is written before every listed file has been examined.
    auto plan = plan_update(manifest.value(), [&](const ManifestFile& file) {
        return verify_local_file(target / file.path, file.size, file.hash);
    });
    if (!plan) return fail(plan.error());

    const auto& pending = plan->pending;
    if (pending.empty()) {
        progress.stage("já atualizado.");
        return std::move(plan->version);
    }

    // One client for the whole run, so its connections are reused between files.
    auto client = net::build_download_client({.ca_file = endpoints.ca_file});
    if (!client) return fail(client.error());

    for (std::size_t i = 0; i < pending.size(); ++i) {
        progress.file_started(i, pending.size());
        if (auto fetched = fetch_file(client.value(), endpoints, target, pending[i]); !fetched) {
            return fail(fetched.error());
        }
    }
    progress.files_done(pending.size());
    return std::move(plan->version);
}

}  // namespace velmor::update
