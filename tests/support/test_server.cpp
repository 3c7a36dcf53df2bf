#include "support/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace velmor::test {

std::string cert_path(const std::string& file) {
    return std::string(VELMOR_TEST_CERT_DIR) + "/" + file;
}

int unused_port() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(probe);
        throw std::runtime_error("unused_port: cannot bind");
    }
    close(probe);
    return ntohs(address.sin_port);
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
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("test server: cannot bind");
}

void TestServer::start() {
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

std::string TestServer::base_url() const {
    return "https://127.0.0.1:" + std::to_string(m_port);
}

Endpoints TestServer::endpoints() const {
    return {.base_url = base_url(), .web_url = base_url() + "/web", .ca_file = cert_path("ca.pem")};
}

}  // namespace velmor::test
