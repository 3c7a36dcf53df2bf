#pragma once

// What each system's side of the HTTP client gives the part both share (http_client.cpp):
// libcurl in http_client_posix.cpp, WinHTTP in http_client_windows.cpp. Not for callers.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "net/http_client.h"

namespace velmor::net::detail {

enum class ClientKind { Query, Download };

// What a request carries besides its URL.
struct Request {
    const nlohmann::json* json_body = nullptr;  // a POST of it when set, else a GET
    std::string range{};  // the Range header's value ("bytes=0-99"); empty: the whole body
};

// Each side's. Nothing when the system's HTTP facility cannot be set up.
[[nodiscard]] std::shared_ptr<HttpClient::Impl> build_client(ClientKind kind,
                                                             const ClientConfig& config);
// Sends the request and waits for the response's head: a builder, request or redirect failure
// otherwise.
[[nodiscard]] HttpResult<Response> send(const std::shared_ptr<HttpClient::Impl>& client,
                                        std::string_view url, const Request& request);
[[nodiscard]] const ClientConfig& config_of(const HttpClient::Impl& client);
[[nodiscard]] const ClientConfig& config_of(const Transfer& transfer);
// The reason phrase of the status line, as the server sent it.
[[nodiscard]] const std::string& sent_reason(const Transfer& transfer);

// Shared. Records a failure in the client's log, if it has one, and hands it on.
[[nodiscard]] ClientError logged(const ClientConfig& config, ClientError error);
// The sink's answer; a throw must not cross into the system's library, and stops the body like
// a refusal.
[[nodiscard]] bool deliver(const BodySink& sink, std::string_view data) noexcept;

}  // namespace velmor::net::detail
