#include "support/raw_tls_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <optional>
#include <stdexcept>

#include "support/test_server.h"

namespace velmor::test {

struct RawTlsServer::Tls {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context{SSL_CTX_new(TLS_server_method()),
                                                              &SSL_CTX_free};
};

namespace {

class TlsConnection : public RawConnection {
public:
    TlsConnection(SSL* ssl, std::string request) : m_ssl(ssl), m_request(std::move(request)) {}
    const std::string& request() const override { return m_request; }
    bool write(const std::string& bytes) override {
        return bytes.empty() || SSL_write(m_ssl, bytes.data(), static_cast<int>(bytes.size())) > 0;
    }

private:
    SSL* m_ssl;
    std::string m_request;
};

// Reads the request head and, when it declares one, its body.
std::string read_request(SSL* ssl) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) return request;
        request.append(buffer, static_cast<size_t>(n));
    }
    const size_t head_end = request.find("\r\n\r\n") + 4;
    size_t body_length = 0;
    const size_t length_at = request.find("Content-Length: ");
    if (length_at != std::string::npos && length_at < head_end) {
        body_length = std::stoul(request.substr(length_at + 16));
    }
    while (request.size() < head_end + body_length) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
    }
    return request;
}

}  // namespace

RawTlsServer::RawTlsServer(Script script)
    : m_tls(std::make_unique<Tls>()),
      m_script(std::move(script)),
      m_listener(LoopbackSocket::listening()),
      m_port(m_listener.port()) {
    SSL_CTX* context = m_tls->context.get();
    if (SSL_CTX_use_certificate_chain_file(context, cert_path("server.pem").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, cert_path("server.key").c_str(), SSL_FILETYPE_PEM) !=
            1) {
        throw std::runtime_error("raw server: bad certificate");
    }
    m_thread = std::thread([this] { serve(); });
}

RawTlsServer::~RawTlsServer() {
    m_stopping = true;
    if (m_thread.joinable()) m_thread.join();
}

std::string RawTlsServer::base_url() const {
    return "https://localhost:" + std::to_string(m_port);
}

void RawTlsServer::serve() {
    while (!m_stopping) {
        if (!m_listener.readable_within(50)) continue;
        std::optional<LoopbackSocket> accepted = m_listener.accept_one();
        if (!accepted) continue;
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(m_tls->context.get()), &SSL_free);
        SSL_set_fd(ssl.get(), static_cast<int>(accepted->native()));
        if (SSL_accept(ssl.get()) == 1) {
            TlsConnection connection(ssl.get(), read_request(ssl.get()));
            m_script(connection);
            SSL_shutdown(ssl.get());
        }
    }
}

}  // namespace velmor::test
