#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/loopback_socket.h"

namespace velmor::test {

// One accepted TLS connection whose request has been read; the script writes what it likes.
class RawConnection {
public:
    virtual ~RawConnection() = default;
    [[nodiscard]] virtual const std::string& request() const = 0;
    // False once the bytes could not be sent: the client has gone.
    virtual bool write(const std::string& bytes) = 0;
};

// A TLS server on 127.0.0.1, named localhost in its URL, that answers every connection with a
// script, for answers no ordinary server library sends: a custom reason phrase, a body cut short, a
// silent server. The connection is closed when the script returns.
class RawTlsServer {
public:
    using Script = std::function<void(RawConnection&)>;
    explicit RawTlsServer(Script script);
    ~RawTlsServer();
    RawTlsServer(const RawTlsServer&) = delete;
    RawTlsServer& operator=(const RawTlsServer&) = delete;

    [[nodiscard]] std::string base_url() const;
    [[nodiscard]] int port() const { return m_port; }

private:
    void serve();
    struct Tls;
    std::unique_ptr<Tls> m_tls;
    Script m_script;
    LoopbackSocket m_listener;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

}  // namespace velmor::test
