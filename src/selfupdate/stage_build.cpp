#include "selfupdate/stage_build.h"

#include <system_error>

#include "base/durable_file.h"
#include "base/make_folders.h"
#include "base/sha256.h"
#include "base/update_server.h"
#include "base/utf8_path.h"
#include "net/http_client.h"
#include "net/stream_body.h"
#include "selfupdate/build_fetch.h"
#include "selfupdate/build_patch.h"
#include "selfupdate/program_version.h"
#include "selfupdate/published_build.h"
#include "update/accepted_serial.h"
#include "update/run_lock.h"
#include "update/verify_local_file.h"

namespace velmor::selfupdate {

namespace {

constexpr mode_t kProgramMode = 0755;
constexpr std::string_view kDownloadPrefix = ".download-";
constexpr std::string_view kWriteProbePrefix = ".write-probe-";

// Removes the files in `folder` whose names start with `prefix`.
void remove_prefixed_files(const std::filesystem::path& folder, std::string_view prefix) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code ignored;
        if (utf8_of(it->path().filename()).starts_with(prefix) && it->is_regular_file(ignored)) {
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

// What a run stopped half-way left: folders named as a version that hold no program, a part of
// a download beside a program, a patch being fetched, and the file that asks whether the folder
// can be written.
void remove_unfinished_builds(const InstallLayout& layout) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(layout.builds(), error), end; !error && it != end;
         it.increment(error)) {
        auto version = LauncherVersion::read(utf8_of(it->path().filename()));
        std::error_code ignored;
        if (!version || !it->is_directory(ignored)) continue;
        if (std::filesystem::exists(layout.program(*version), ignored)) {
            remove_prefixed_files(it->path(), kDownloadPrefix);
        } else {
            std::filesystem::remove_all(it->path(), ignored);
        }
    }
    std::error_code ignored;
    std::filesystem::remove(layout.patch_download(), ignored);
    remove_prefixed_files(layout.builds(), kWriteProbePrefix);
}

// An install the player cannot write (a machine-wide folder) is found before anything is fetched.
Result<void> check_writable(const InstallLayout& layout) {
    auto probe =
        DurableFile::create_beside(layout.builds() / "probe", kProgramMode, kWriteProbePrefix);
    if (!probe) {
        return fail("pasta de instalação sem permissão de escrita: " + utf8_of(layout.builds()) +
                    ": " + probe.error());
    }
    probe->abandon();
    return {};
}

// What is wrong with the version the downloaded program carries, if anything.
std::optional<std::string> own_version_fault(const std::filesystem::path& program,
                                             const LauncherVersion& published) {
    const ProgramVersion own = read_program_version(program);
    if (const auto* version = std::get_if<LauncherVersion>(&own)) {
        if (*version == published) return std::nullopt;
        return "versão do programa " + version->text() + " em vez de " + published.text();
    }
    switch (std::get<ProgramVersionFault>(own)) {
        case ProgramVersionFault::NotAProgram:
            return "não é um programa do Windows";
        case ProgramVersionFault::NoVersionResource:
            return "programa sem versão";
        case ProgramVersionFault::Unreadable:
            break;
    }
    return "ler " + utf8_of(program) + ": falhou";
}

void log_line(const StageRequest& request, const std::string& text) {
    if (request.services.log) request.services.log->write(std::string(kLogPrefix) + text);
}

// Judges what arrived in `file`, the build's whole body or what its patch decoded to, against the
// record, then renames it to the program's name. The texts name `what`.
Result<void> commit_build(DurableFile& file, const net::StreamedBody& body,
                          const PublishedBuild& build, const std::filesystem::path& program,
                          const std::string& what) {
    if (body.length != build.size) {
        return fail(what + ": tamanho " + std::to_string(body.length) + " em vez de " +
                    std::to_string(build.size));
    }
    if (to_hex(body.digest) != build.sha256) {
        return fail(what + ": sha256 " + to_hex(body.digest) + " em vez de " + build.sha256);
    }
    // A build that says it is another version would never take the next update: it would not
    // find itself in the folder named after the version it was staged as.
    if (auto synced = file.sync(); !synced) {
        return fail("gravar " + utf8_of(program) + ": " + synced.error());
    }
    if (auto own = own_version_fault(file.path(), build.version)) {
        return fail(what + ": " + *own);
    }
    if (auto committed = file.commit(); !committed) {
        return fail("gravar " + utf8_of(program) + ": " + committed.error());
    }
    return {};
}

Result<void> download_build(const StageRequest& request, const PublishedBuild& build,
                            net::HttpClient& client) {
    const std::string& version = build.version.text();
    auto response = request_build_file(
        client,
        update_server::url(request.server.base_url,
                           update_server::launcher_build_path(request.platform, version)),
        version);
    if (!response) return fail(response.error());

    const std::filesystem::path program = request.layout.program(build.version);
    auto file = DurableFile::create_beside(program, kProgramMode, kDownloadPrefix);
    if (!file) return fail("criar " + utf8_of(program) + ": " + file.error());
    auto body = receive_build_file(response.value(), file.value(), build.size, version);
    if (!body) return fail(body.error());
    return commit_build(file.value(), body.value(), build, program, version);
}

// The patch whose "from" is the SHA-256 of the running build's program, when the entry lists one.
Result<std::optional<update::FilePatch>> patch_from_running(const StageRequest& request,
                                                            const PublishedBuild& build) {
    if (build.frames.patches.empty()) return std::optional<update::FilePatch>();
    auto digest = update::local_sha256(request.layout.program(request.running));
    if (!digest) return fail(digest.error());
    const update::FilePatch* patch =
        digest.value() ? build.frames.patch_from(*digest.value()) : nullptr;
    if (patch == nullptr) return std::optional<update::FilePatch>();
    return std::optional<update::FilePatch>(*patch);
}

Result<void> stage_from_patch(const StageRequest& request, const PublishedBuild& build,
                              const update::FilePatch& patch, net::HttpClient& client,
                              const std::string& what) {
    const std::filesystem::path program = request.layout.program(build.version);
    auto file = DurableFile::create_beside(program, kProgramMode, kDownloadPrefix);
    if (!file) return fail("criar " + utf8_of(program) + ": " + file.error());
    const BuildPatch served{
        .url = update_server::url(request.server.base_url,
                                  update_server::launcher_build_patch_path(
                                      request.platform, build.version.text(), patch.from)),
        .frame = patch.frame,
        .download = request.layout.patch_download(),
        .reference = request.layout.program(request.running),
        .what = what};
    auto body = receive_build_patch(client, served, file.value(), build.size);
    if (!body) return fail(body.error());
    return commit_build(file.value(), body.value(), build, program, what);
}

// Stages the build from the patch the entry lists from the running build's bytes, when it lists
// one, and says in the log how that went. False: the whole build is to be fetched, as it is
// when there is no such patch. What the patch left is gone by then.
bool staged_from_patch(const StageRequest& request, const PublishedBuild& build,
                       net::HttpClient& client) {
    for (const std::string& why : build.frames.unusable)
        log_line(request, why + "; ignorado");
    const std::string what = build.version.text() + " patch de " + request.running.text();
    auto patch = patch_from_running(request, build);
    if (!patch) {
        log_line(request, what + ": " + patch.error() + "; baixando a versão inteira");
        return false;
    }
    if (!patch.value()) return false;
    if (auto staged = stage_from_patch(request, build, *patch.value(), client, what); !staged) {
        log_line(request, staged.error() + "; baixando a versão inteira");
        return false;
    }
    log_line(request, what + ": " + std::to_string(patch.value()->frame.size) +
                          " bytes baixados em vez de " + std::to_string(build.size));
    return true;
}

Result<void> stage_build(const StageRequest& request, const PublishedBuild& build) {
    const std::filesystem::path folder = request.layout.build_folder(build.version);
    if (auto made = make_folders(folder); !made) {
        return fail("criar " + utf8_of(folder) + ": " + made.error());
    }
    auto client = net::build_download_client(net::client_config(request.server, request.services));
    if (!client) return fail(client.error());
    if (staged_from_patch(request, build, client.value())) return {};
    return download_build(request, build, client.value());
}

}  // namespace

Result<std::string> stage_newer_build(const StageRequest& request) {
    if (request.server.release_keys.empty()) {
        return std::string("nenhuma chave de versão embutida: o launcher não se atualiza");
    }
    if (auto writable = check_writable(request.layout); !writable) return fail(writable.error());
    auto lock = update::take_run_lock(request.layout.builds());
    if (!lock) return fail("outro launcher está preparando uma versão: " + lock.error());
    // At every start, whatever the server says or whether it answers: a part of a download must
    // not wait for a newer build to go.
    remove_unfinished_builds(request.layout);

    // The highest serial accepted here, as the game folder keeps the manifest's: a replayed
    // older record, validly signed, must not bring back the build it named.
    auto accepted = update::read_accepted_serial(request.layout.builds());
    if (!accepted) return fail("launcher.json: " + accepted.error());
    auto published = fetch_published_build(request.server, request.services, request.platform,
                                           request.now, accepted.value());
    if (!published) return fail(published.error());
    if (!accepted.value() || published->serial > *accepted.value()) {
        if (auto recorded =
                update::record_accepted_serial(request.layout.builds(), published->serial);
            !recorded) {
            return fail("launcher.json: gravar série aceita: " + recorded.error());
        }
    }
    const std::string running = request.running.text();
    if (!published->build) {
        return "nenhuma versão publicada para " + std::string(request.platform);
    }
    const PublishedBuild& build = *published->build;
    if (build.version <= request.running) {
        return "nenhuma versão mais nova (publicada " + build.version.text() + ", em uso " +
               running + ")";
    }
    for (const InstalledBuild& installed : list_installed_builds(request.layout)) {
        if (installed.version != build.version) continue;
        if (installed.failed) {
            return build.version.text() + " não abriu sua janela; esperando uma versão mais nova";
        }
        return build.version.text() + " já preparada; entra em uso no próximo início";
    }
    if (auto staged = stage_build(request, build); !staged) {
        remove_unfinished_builds(request.layout);
        return fail(staged.error());
    }
    return build.version.text() + " preparada; entra em uso no próximo início";
}

}  // namespace velmor::selfupdate
