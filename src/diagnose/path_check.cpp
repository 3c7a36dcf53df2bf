/*
 * Checks the way to the update server step by step and words each outcome as a line with a
 * verdict. check_path_to_server finds the route and then runs the steps in a fixed order, all of
 * them appending to the same vector, so the order of the calls is the order of the report. What a
 * step reached is handed on as a Reached value, by which a later step runs or says why it did not.
 * The name lookup and the TLS probe run through within_limit; the other steps are called directly
 * and rely on limits of their own.
 */
#include "diagnose/path_check.h"

#include <future>
#include <memory>
#include <thread>

#include "base/update_server.h"
#include "diagnose/network_probe.h"
#include "diagnose/server_route.h"
#include "diagnose/tls_probe.h"
#include "net/http_client.h"
#include "net/server_status.h"
#include "update/release/manifest_rules.h"
#include "update/release/release_stamp.h"
#include "update/release_source.h"

namespace velmor::diagnose {

namespace {

constexpr std::string_view kOk = "[ok] ";
constexpr std::string_view kFailed = "[falha] ";
constexpr std::string_view kRefused = "[recusado] ";
constexpr std::string_view kNotRun = "[não executado] ";

// Whole seconds only: 5000 ms becomes " (limite 5 s)", and a fraction would be cut off.
std::string limit_text(std::chrono::milliseconds limit) {
    return " (limite " + std::to_string(limit.count() / 1000) + " s)";
}

// What `call` answers, or "sem resposta" once `limit` has passed. What cannot be interrupted
// (the resolver; a TLS handshake under Wine's WinHTTP, which keeps no time limit while it
// waits for the server's first answer) is left to end on a thread of its own, holding only
// what it owns.
template <typename Answer, typename Call>
Answer within_limit(std::chrono::milliseconds limit, Call call) {
    // Shared with the thread, so the promise outlives this function when the answer comes too
    // late; that late answer is then dropped unread.
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answer = promise->get_future();
    // Detached, because joining would wait for the very call that cannot be interrupted. A future
    // taken from a promise does not block in its destructor either, unlike one from std::async.
    std::thread([promise, call = std::move(call)] {
        try {
            promise->set_value(call());
        } catch (...) {
            promise->set_value(fail("falha interna"));
        }
    }).detach();
    if (answer.wait_for(limit) == std::future_status::timeout) return fail("sem resposta");
    return answer.get();
}

// Past its own limit a probe has this long to say why before it counts as silent.
constexpr std::chrono::milliseconds kProbeGrace{2'000};

// Two texts "a" and "b" give "a, b"; an empty list gives an empty text.
std::string joined(const std::vector<std::string>& texts) {
    std::string text;
    for (const std::string& each : texts)
        text += (text.empty() ? "" : ", ") + each;
    return text;
}

// Numbers the certificates from 0 in the order of the chain, three indented lines for each; an
// empty chain adds nothing.
void add_chain(std::vector<std::string>& lines, const std::vector<CertificateSummary>& chain) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const CertificateSummary& each = chain[i];
        lines.push_back("    certificado " + std::to_string(i) + ": sujeito " + each.subject);
        lines.push_back("      emissor " + each.issuer);
        lines.push_back("      válido de " + each.valid_from + " até " + each.valid_until);
    }
}

// What the steps that follow the connection need to know of it.
enum class Reached { No, Yes };

// Resolves the proxy's name when the route has one, else the server's, then tries the addresses.
// Yes means that at least one connection was made.
Reached check_connection(std::vector<std::string>& lines, const ServerRoute& route) {
    const Endpoint& target = route.proxy ? *route.proxy : route.server;
    const std::string what = route.proxy ? "resolução do nome do proxy " : "resolução do nome ";
    // resolve_host has no limit of its own, so it gets one here; host and port are copied into the
    // lambda for the thread that may outlive this call.
    auto addresses = within_limit<Result<std::vector<std::string>>>(
        kResolveLimit,
        [host = target.host, port = target.port] { return resolve_host(host, port); });
    if (!addresses) {
        lines.push_back(std::string(kFailed) + what + target.host + limit_text(kResolveLimit) +
                        ": " + addresses.error());
        lines.push_back(std::string(kNotRun) + "conexão TCP: nenhum endereço");
        return Reached::No;
    }
    lines.push_back(std::string(kOk) + what + target.host + limit_text(kResolveLimit) + ": " +
                    joined(addresses.value()));
    Reached reached = Reached::No;
    const std::vector<std::string>& found = addresses.value();
    // Goes on after a success, so that the report shows each tried address, such as one IP version
    // that works beside another that does not. The attempts run one after another: three silent
    // addresses take 3 × 5 s.
    for (std::size_t i = 0; i < found.size() && i < kConnectedAddresses; ++i) {
        // An address with ':' in it is IPv6 and gets brackets, so that the port after it can be
        // told apart.
        const std::string shown =
            (found[i].find(':') != std::string::npos ? "[" + found[i] + "]" : found[i]) + ":" +
            target.port;
        auto connected = connect_tcp(found[i], target.port, kConnectLimit);
        if (connected) {
            reached = Reached::Yes;
            lines.push_back(std::string(kOk) + "conexão TCP a " + shown +
                            limit_text(kConnectLimit));
        } else {
            lines.push_back(std::string(kFailed) + "conexão TCP a " + shown +
                            limit_text(kConnectLimit) + ": " + connected.error());
        }
    }
    // With 5 addresses found, 3 are tried and this line accounts for the other 2.
    if (found.size() > kConnectedAddresses)
        lines.push_back("    (os outros " + std::to_string(found.size() - kConnectedAddresses) +
                        " endereços não foram tentados)");
    return reached;
}

// A certificate that the system refuses still counts as reached: the server answered, so its chain
// is listed and the later steps run and report their own results.
Reached check_tls(std::vector<std::string>& lines, const ServerAddresses& server,
                  const EnvironmentLookup& environment, Reached connected) {
    const std::string step = "TLS" + limit_text(kTlsLimit);
    if (connected == Reached::No) {
        lines.push_back(std::string(kNotRun) + step + ": nenhuma conexão TCP");
        return Reached::No;
    }
    const std::string url = update_server::url(server.base_url, update_server::kManifestPath);
    // Waits 10 s + 2 s, while the line names only the probe's 10 s. The extra time lets the probe
    // return its own error text before it is replaced by "sem resposta". The captures are copies
    // for the same reason as in the name lookup.
    auto probe = within_limit<Result<TlsProbe>>(
        kTlsLimit + kProbeGrace, [url, ca_file = server.ca_file, environment] {
            return probe_tls(url, ca_file, environment, kTlsLimit);
        });
    if (!probe) {
        lines.push_back(std::string(kFailed) + step + ": " + probe.error());
        return Reached::No;
    }
    if (probe->refused) {
        lines.push_back(std::string(kRefused) + step +
                        ": o sistema recusa o certificado: " + *probe->refused);
    } else {
        lines.push_back(std::string(kOk) + step + ": certificado aceito");
    }
    add_chain(lines, probe->chain);
    return Reached::Yes;
}

// The manifest as the server answers it now, judged by the launcher's own rules.
Reached check_manifest(std::vector<std::string>& lines, const ServerAddresses& server) {
    const std::string step = "manifesto" + limit_text(net::kQueryTimeLimit);
    auto client = net::build_query_client(net::client_config(server, {}));
    if (!client) {
        lines.push_back(std::string(kFailed) + step + ": " + client.error());
        return Reached::No;
    }
    const std::string url = update_server::url(server.base_url, update_server::kManifestPath);
    auto response = client->get(url);
    if (!response) {
        lines.push_back(std::string(kFailed) + step + ": " + response.error().display_text());
        return Reached::No;
    }
    const std::string status = "HTTP " + std::to_string(response->status());
    // Checked before the body is read, so an error page is reported by its status and not as bad
    // JSON.
    if (response->status() < 200 || response->status() > 299) {
        lines.push_back(std::string(kFailed) + step + ": " + status + ": " +
                        response->status_error().display_text());
        return Reached::No;
    }
    // The read is bounded by kMaxJsonBody, whatever the server sends.
    auto body = response->read_text(net::kMaxJsonBody);
    if (!body) {
        lines.push_back(std::string(kFailed) + step + ": " + status + ": " +
                        body.error().display_text());
        return Reached::No;
    }
    const std::string size = std::to_string(body->size()) + " bytes";
    auto document = net::parse_json_body(body.value());
    if (!document) {
        lines.push_back(std::string(kFailed) + step + ": " + status + ", " + size + ": " +
                        document.error().display_text());
        return Reached::No;
    }
    auto manifest = update::read_client_manifest(document.value());
    if (!manifest) {
        lines.push_back(std::string(kFailed) + step + ": " + status + ", " + size + ": " +
                        manifest.error());
        return Reached::No;
    }
    lines.push_back(std::string(kOk) + step + ": " + status + ", " + size + ", versão " +
                    manifest->version + ", " + std::to_string(manifest->files->size()) +
                    " arquivos");
    return Reached::Yes;
}

// The missing keys are checked before the manifest, so a build without them says so even when the
// server could not be reached.
void check_signature(std::vector<std::string>& lines, const ServerAddresses& server,
                     const update::GameFolder& folder, Reached manifest) {
    const std::string step = "assinatura" + limit_text(net::kQueryTimeLimit);
    if (server.release_keys.empty()) {
        lines.push_back(std::string(kNotRun) + step +
                        ": esta versão do launcher não traz chaves de release");
        return;
    }
    if (manifest == Reached::No) {
        lines.push_back(std::string(kNotRun) + step + ": sem manifesto");
        return;
    }
    const ProcessServices services;
    // The source is not given the manifest that check_manifest read; it fetches for itself, so
    // this step can fail on the network although the one before passed.
    const update::ReleaseSource source(server, services, folder);
    auto fetched = source.fetch();
    if (!fetched) {
        // Refusal and failure are told apart only by the start of the error text. If that wording
        // changes where the error is made, refusals turn into "[falha]" here.
        const bool refused = fetched.error().starts_with("versão recusada: ");
        lines.push_back(std::string(refused ? kRefused : kFailed) + step + ": " + fetched.error());
        return;
    }
    // An accepted fetch may come without a release stamp; there is then no version, serial or
    // expiry to show.
    if (!fetched->release) {
        lines.push_back(std::string(kOk) + step + ": aceita");
        return;
    }
    const update::ReleaseStamp& stamp = *fetched->release;
    lines.push_back(std::string(kOk) + step + ": aceita: versão " + stamp.version + ", série " +
                    std::to_string(stamp.serial) + ", vale até " + update::utc_text(stamp.expires));
}

// Depends on TLS and not on the manifest, so a broken manifest does not keep this query from
// running.
void check_players_online(std::vector<std::string>& lines, const ServerAddresses& server,
                          Reached tls) {
    const std::string step = "jogadores online" + limit_text(net::kQueryTimeLimit);
    if (tls == Reached::No) {
        lines.push_back(std::string(kNotRun) + step + ": sem conexão TLS");
        return;
    }
    auto status = net::check_status(server, {});
    if (!status) {
        lines.push_back(std::string(kFailed) + step + ": " + status.error());
    } else if (status->error) {
        lines.push_back(std::string(kFailed) + step + ": " + *status->error);
    } else {
        lines.push_back(std::string(kOk) + step + ": " + std::to_string(status->players_online));
    }
}

}  // namespace

std::vector<std::string> check_path_to_server(const ServerAddresses& server,
                                              const update::GameFolder& folder,
                                              const EnvironmentLookup& environment) {
    std::vector<std::string> lines;
    // Without a route there is no host to try, so the report ends with this one line.
    auto route = route_to_server(server.base_url, environment);
    if (!route) {
        lines.push_back(std::string(kFailed) + "endereço do servidor: " + route.error());
        return lines;
    }
    if (route->proxy) {
        lines.push_back("pelo " + route->description + ": o caminho verificado é o do proxy");
    }
    const Reached connected = check_connection(lines, route.value());
    const Reached tls = check_tls(lines, server, environment, connected);
    // Without TLS no request is made and the step counts as not reached, which also leaves the
    // signature not run. The line saying so is added next, in the place where the manifest's own
    // line would stand.
    const Reached manifest = tls == Reached::No ? Reached::No : check_manifest(lines, server);
    if (tls == Reached::No)
        lines.push_back(std::string(kNotRun) + "manifesto" + limit_text(net::kQueryTimeLimit) +
                        ": sem conexão TLS");
    check_signature(lines, server, folder, manifest);
    check_players_online(lines, server, tls);
    return lines;
}

}  // namespace velmor::diagnose
