/*
 * Brings an installed client in line with a manifest. plan_update asks a caller-supplied check
 * about each listed file and collects the stale ones; fetch_file then downloads each into a
 * temporary beside its destination, verifies it and renames it into place. Planning finishes
 * before the first write, so a bad manifest leaves the folder as it was. The first failed download
 * ends the run, but files already renamed stay, and a later run against the same manifest plans
 * only what is still stale.
 */
#include "install/update_client_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "base/sha256.h"
#include "install/output_file.h"
#include "net/http_client.h"
#include "net/reason_phrases.h"
#include "play/events.h"
#include "update/client_manifest.h"
#include "update/verify_local_file.h"

namespace velmor::install {

namespace {

constexpr mode_t kExecutableMode = 0755;
constexpr mode_t kFileMode = 0644;

// C0 controls, DEL and every non-ASCII byte.
bool is_c0_or_beyond_ascii(unsigned char c) {
    return c < 0x20 || c > 0x7E;
}

// "%" is not in the set, so an escape already present passes through: "%20" stays "%20" instead of
// becoming "%2520". "/" does not reach this test, because parse_path splits on it first.
bool in_path_encode_set(unsigned char c) {
    return is_c0_or_beyond_ascii(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' ||
           c == '?' || c == '`' || c == '{' || c == '}';
}

// Unlike in a path, the single quote is encoded here, while "?", the backtick and braces stay as
// they are.
bool in_query_encode_set(unsigned char c) {
    return is_c0_or_beyond_ascii(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' ||
           c == '\'';
}

// Works byte by byte, so a UTF-8 "é" (C3 A9) becomes "%C3%A9".
template <class InSet>
std::string percent_encode(std::string_view text, InSet in_set) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        // Plain char may be signed: without the cast, a byte from 0x80 up would shift to a
        // negative index into kDigits.
        const auto byte = static_cast<unsigned char>(c);
        if (in_set(byte)) {
            encoded += '%';
            encoded += kDigits[byte >> 4];
            encoded += kDigits[byte & 0x0F];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

// Folds only `a`, so `b` must already be lower-case.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

bool is_single_dot(std::string_view segment) {
    return segment == "." || iequals(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
    return segment == ".." || iequals(segment, ".%2e") || iequals(segment, "%2e.") ||
           iequals(segment, "%2e%2e");
}

// The path of a URL after its host, parsed as WHATWG does for http(s): dot segments resolved,
// the rest percent-encoded.
std::string parse_path(std::string_view path) {
    std::vector<std::string> segments;
    std::size_t start = 1;  // after the leading "/"
    while (true) {
        const std::size_t end = path.find('/', start);
        const bool last = end == std::string_view::npos;
        const std::string_view segment = path.substr(start, last ? path.npos : end - start);
        // Dot segments are recognised before encoding, in their escaped spellings too. At the root
        // ".." has nothing to pop, so the path cannot climb above the host. A final dot segment
        // leaves an empty one behind to keep the closing slash: "/a/b/.." gives "/a/".
        if (is_double_dot(segment)) {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) segments.emplace_back();
        } else {
            // Empty segments are kept, so "/a//b" comes out unchanged.
            segments.push_back(percent_encode(segment, in_path_encode_set));
        }
        if (last) break;
        start = end + 1;
    }
    std::string result;
    for (const auto& segment : segments)
        result += "/" + segment;
    return result.empty() ? "/" : result;
}

std::string status_text(int status) {
    return std::to_string(status) + " " + net::reason_phrase_or_unknown(status);
}

// A replaced file keeps its permission bits; a new client executable must be startable.
mode_t mode_for(const std::filesystem::path& destination, std::string_view path) {
    struct stat existing {};
    if (::stat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        // The mask keeps only the permission bits and drops set-id and sticky.
        return existing.st_mode & 0777;
    }
    return path == update::kClientExecutable ? kExecutableMode : kFileMode;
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
    // Checked before the temporary is created, so the body of an error page is not written to
    // disk.
    if (status < 200 || status > 299) return fail(path + " HTTP " + status_text(status));

    // The mode is read while the old file is still in place, since the rename later puts the
    // temporary's own mode at the destination.
    auto output = OutputFile::create(temporary, mode_for(destination, path));
    if (!output) return fail("criar " + path + ": " + output.error());

    // Written and hashed in one pass; the manifest's size is judged by the checks below.
    Sha256 digest;
    while (true) {
        auto chunk = response->next_chunk();
        if (!chunk) return fail("stream " + path + ": " + chunk.error().display_text());
        // An empty optional marks the end of the body, as distinct from a failed read.
        if (!chunk.value()) break;
        const std::string& data = *chunk.value();
        if (auto written = output->write(data); !written) {
            return fail("write " + path + ": " + written.error());
        }
        digest.update(data);
    }
    // Closed before the rename, and before verify_local_file opens the same path to read it back.
    if (auto synced = output->sync_and_close(); !synced) {
        return fail("sync " + path + ": " + synced.error());
    }

    // The digests are compared as text, so file.hash must use the same letter case as to_hex.
    if (to_hex(digest.finish()) != file.hash) {
        // A failed removal must not hide the integrity error, which is the one worth reporting.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return fail("integridade falhou em " + path +
                    " — instalação anterior preservada, tente de novo");
    }
    // Read back what reached the disk, not what went through memory.
    auto check = update::verify_local_file(temporary, file.size, file.hash);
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
    // A rename changes the folder's entries rather than the file's content, so the folder is what
    // gets synced.
    sync_folder(destination.parent_path());
    return success();
}

}  // namespace

// The check has three outcomes: an error abandons the whole plan, false adds the file to it, and
// true leaves the file out.
Result<UpdatePlan> plan_update(const nlohmann::json& manifest, const LocalCheck& is_current) {
    auto header = update::read_client_manifest(manifest);
    if (!header) return fail(header.error());

    // Only the version is moved out of the header; its files are still read by the loop below.
    UpdatePlan plan{std::move(header->version), {}};
    // The parsed object keeps its keys in byte order.
    for (const auto& [path, record] : header->files->items()) {
        auto file = update::read_manifest_file(path, record);
        if (!file) return fail(file.error());
        auto current = is_current(file.value());
        if (!current) return fail("verificar " + path + ": " + current.error());
        if (!current.value()) {
            plan.pending.push_back({file->path, file->size, std::move(file->hash)});
        }
    }
    return plan;
}

// "game.tar.gz" gives "game.tar.vxtmp", ".config" gives ".config.vxtmp" and "a.vxtmp" gives
// "a.vxtmp.vxtmp". Staying in the same folder keeps the later rename within one file system. Names
// that differ only in extension share a temporary ("a.dat" and "a.bin" both give "a.vxtmp"), so
// their downloads must not overlap.
std::filesystem::path temporary_path(const std::filesystem::path& destination) {
    const std::string name = destination.filename().string();
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot != 0;
    std::string temporary_name = (has_extension ? name.substr(0, dot) : name) + ".vxtmp";
    // A listed file that already ends in .vxtmp must not be its own temporary file: writing
    // there would destroy the old copy before the new one is checked.
    if (temporary_name == name) temporary_name = name + ".vxtmp";
    return destination.parent_path() / temporary_name;
}

std::string client_file_url(std::string_view base_url, std::string_view path) {
    std::string input = std::string(base_url) + "/client/files/" + std::string(path);
    // A URL parser drops tabs and line breaks anywhere, and controls or spaces at the end.
    std::erase_if(input, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
        input.pop_back();

    const std::size_t authority = input.find("://");
    const std::size_t path_start =
        input.find('/', authority == std::string::npos ? 0 : authority + 3);
    if (path_start == std::string::npos) return input;

    std::string_view rest = std::string_view(input).substr(path_start);
    // Cut before looking for "?", so a question mark inside the fragment does not start a query.
    rest = rest.substr(0, rest.find('#'));  // the fragment never leaves the client
    const std::size_t query = rest.find('?');
    std::string url = input.substr(0, path_start) + parse_path(rest.substr(0, query));
    // A "?" with nothing after it is kept too, since the test is for its presence and not for a
    // non-empty query.
    if (query != std::string_view::npos) {
        url += "?" + percent_encode(rest.substr(query + 1), in_query_encode_set);
    }
    return url;
}

Result<std::string> update_client_files(const shell::AppHandlePtr& app, const Endpoints& endpoints,
                                        const std::filesystem::path& target) {
    play::emit_stage(app, "verificando arquivos…");

    auto manifest = update::fetch_client_manifest(endpoints);
    if (!manifest) return fail(manifest.error());

    // Nothing is written before every listed file has been examined.
    auto plan = plan_update(manifest.value(), [&](const update::ManifestFile& file) {
        return update::verify_local_file(target / file.path, file.size, file.hash);
    });
    if (!plan) return fail(plan.error());

    const auto& pending = plan->pending;
    // Returns before a download client is built, so a current install costs only the manifest
    // fetch and the local checks.
    if (pending.empty()) {
        play::emit_stage(app, "já atualizado.");
        return std::move(plan->version);
    }

    // One client for the whole run, so its connections are reused between files.
    auto client = net::build_download_client({.ca_file = endpoints.ca_file});
    if (!client) return fail(client.error());

    for (std::size_t i = 0; i < pending.size(); ++i) {
        // Sent before the download starts, so `i` equals the number of files already finished.
        play::emit_progress(app, play::file_progress(i, pending.size()));
        if (auto fetched = fetch_file(client.value(), endpoints, target, pending[i]); !fetched) {
            return fail(fetched.error());
        }
    }
    play::emit_progress(app, play::files_done(pending.size()));
    return std::move(plan->version);
}

}  // namespace velmor::install
