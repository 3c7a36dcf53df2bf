#include "support/connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

namespace velmor::test {

namespace {

bool send_all(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void relay(int a, int b) {
    std::array<char, 16384> buffer{};
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    while (::poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t count = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
            if (count <= 0 || !send_all(fds[1 - i].fd, buffer.data(), static_cast<size_t>(count))) {
                return;
            }
        }
    }
}

}  // namespace

ConnectProxy::ConnectProxy() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot start the proxy");
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] {
        while (true) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0) return;
            std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, client] { serve(client); });
        }
    });
}

ConnectProxy::~ConnectProxy() {
    ::shutdown(m_listener, SHUT_RDWR);
    ::close(m_listener);
    m_acceptor.join();
    for (auto& connection : m_connections)
        connection.join();
}

std::vector<std::string> ConnectProxy::tunnels() const {
    std::lock_guard lock(m_mutex);
    return m_tunnels;
}

void ConnectProxy::serve(int client) {
    std::string head;
    char byte = 0;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(client, &byte, 1, 0) == 1) {
        head += byte;
    }
    // "CONNECT host:port HTTP/1.1"
    const size_t target_start = head.find(' ') + 1;
    const std::string target =
        head.substr(target_start, head.find(' ', target_start) - target_start);
    const int upstream = head.starts_with("CONNECT ")
                             ? connect_loopback(std::stoi(target.substr(target.rfind(':') + 1)))
                             : -1;
    if (upstream < 0) {
        const std::string refusal = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
        send_all(client, refusal.data(), refusal.size());
        ::close(client);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_tunnels.push_back(target);
    }
    const std::string established =
        "HTTP/1.1 200 Connection established\r\nServer: test-proxy\r\n\r\n";
    if (send_all(client, established.data(), established.size())) relay(client, upstream);
    ::close(upstream);
    ::close(client);
}

}  // namespace velmor::test
