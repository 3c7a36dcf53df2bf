#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "base/process_services.h"
#include "base/server_addresses.h"

namespace velmor::test {

std::string cert_path(const std::string& file);

// A loopback port nothing listens on (bound, read and released).
int unused_port();

// Trusted: signed by the test authority for 127.0.0.1 and localhost. Untrusted: signed by nobody.
// WrongHost: signed by the authority for another name. Expired: signed by it, but long expired.
enum class Certificate { Trusted, Untrusted, WrongHost, Expired };

// An HTTPS server on 127.0.0.1 with one of the certificates above. Its URLs name it localhost:
// Wine's WinHTTP refuses the address against the certificate's address entry (12038, the name
// does not match), and the name passes on every system.
// Register handlers through http(), then start().
class TestServer {
public:
    explicit TestServer(Certificate certificate = Certificate::Trusted);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    httplib::SSLServer& http() { return *m_server; }
    // Returns once the server accepts connections; throws when its loop ends before that.
    void start();

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::string base_url() const;
    [[nodiscard]] std::string url(const std::string& path) const { return base_url() + path; }
    // The addresses of this server, trusting the test authority.
    [[nodiscard]] ServerAddresses addresses() const;

private:
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    std::atomic<bool> m_loop_ended{false};
    int m_port = 0;
};

}  // namespace velmor::test
