#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"

namespace velmor::test {

// An HTTP proxy on 127.0.0.1 that answers CONNECT with "200 Connection established" (and a
// header of its own) and then relays bytes both ways. Records each tunnel's target.
class ConnectProxy {
public:
    ConnectProxy();
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    [[nodiscard]] std::vector<std::string> tunnels() const;

private:
    void serve(const LoopbackSocket& client);

    LoopbackSocket m_listener;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_connections;
    std::vector<std::string> m_tunnels;
};

}  // namespace velmor::test
