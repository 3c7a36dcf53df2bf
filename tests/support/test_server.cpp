#include "support/test_server.h"

#include <chrono>
#include <stdexcept>

#include "support/loopback_socket.h"

namespace velmor::test {

std::string cert_path(const std::string& file) {
    return std::string(VELMOR_TEST_CERT_DIR) + "/" + file;
}

int unused_port() {
    // Listening gives a free port; it is free again once the socket closes.
    return LoopbackSocket::listening().port();
}

namespace {

std::string certificate_name(Certificate certificate) {
    switch (certificate) {
        case Certificate::Trusted:
            return "server";
        case Certificate::Untrusted:
            return "rogue";
        case Certificate::WrongHost:
            return "wrong-host";
        case Certificate::Expired:
            return "expired";
    }
    return "server";
}

}  // namespace

TestServer::TestServer(Certificate certificate) {
    const std::string name = certificate_name(certificate);
    m_server = std::make_unique<httplib::SSLServer>(cert_path(name + ".pem").c_str(),
                                                    cert_path(name + ".key").c_str());
    if (!m_server->is_valid()) throw std::runtime_error("test server: bad certificate");
    // Stopping waits for idle connections to time out. Wine's WinHTTP keeps a closed client's
    // connections in a pool of its own, so each stop would wait the whole keep-alive time.
    m_server->set_keep_alive_timeout(1);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("test server: cannot bind");
}

void TestServer::start() {
    m_thread = std::thread([this] {
        m_server->listen_after_bind();
        m_loop_ended = true;
    });
    // A loop that ends at once (its listening socket failed) would leave this wait alone forever.
    while (!m_server->is_running()) {
        if (m_loop_ended) throw std::runtime_error("test server: its loop ended before it ran");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TestServer::~TestServer() {
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

std::string TestServer::base_url() const {
    return "https://localhost:" + std::to_string(m_port);
}

ServerAddresses TestServer::addresses() const {
    return {.base_url = base_url(), .web_url = base_url() + "/web", .ca_file = cert_path("ca.pem")};
}

}  // namespace velmor::test
