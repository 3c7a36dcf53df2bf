#include "support/connect_proxy.h"

#include <array>
#include <optional>

namespace velmor::test {

namespace {

bool send_text(const LoopbackSocket& socket, const std::string& text) {
    return socket.send_all(text.data(), text.size());
}

void relay(const LoopbackSocket& a, const LoopbackSocket& b) {
    std::array<char, 16384> buffer{};
    const LoopbackSocket* ends[2] = {&a, &b};
    while (std::optional<int> ready = first_readable(a, b)) {
        const std::ptrdiff_t count = ends[*ready]->receive(buffer.data(), buffer.size());
        if (count <= 0 ||
            !ends[1 - *ready]->send_all(buffer.data(), static_cast<std::size_t>(count))) {
            return;
        }
    }
}

}  // namespace

ConnectProxy::ConnectProxy() : m_listener(LoopbackSocket::listening()), m_port(m_listener.port()) {
    m_acceptor = std::thread([this] {
        while (!m_stopping) {
            if (!m_listener.readable_within(50)) continue;
            std::optional<LoopbackSocket> client = m_listener.accept_one();
            if (!client) continue;
            std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, client = std::move(*client)] { serve(client); });
        }
    });
}

ConnectProxy::~ConnectProxy() {
    m_stopping = true;
    m_acceptor.join();
    for (auto& connection : m_connections)
        connection.join();
}

std::vector<std::string> ConnectProxy::tunnels() const {
    std::lock_guard lock(m_mutex);
    return m_tunnels;
}

void ConnectProxy::serve(const LoopbackSocket& client) {
    std::string head;
    char byte = 0;
    while (head.find("\r\n\r\n") == std::string::npos && client.receive(&byte, 1) == 1) {
        head += byte;
    }
    // "CONNECT host:port HTTP/1.1"
    const size_t target_start = head.find(' ') + 1;
    const std::string target =
        head.substr(target_start, head.find(' ', target_start) - target_start);
    std::optional<LoopbackSocket> upstream;
    if (head.starts_with("CONNECT ")) {
        upstream = LoopbackSocket::connected(std::stoi(target.substr(target.rfind(':') + 1)));
    }
    if (!upstream) {
        (void)send_text(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_tunnels.push_back(target);
    }
    if (send_text(client, "HTTP/1.1 200 Connection established\r\nServer: test-proxy\r\n\r\n")) {
        relay(client, *upstream);
    }
}

}  // namespace velmor::test
