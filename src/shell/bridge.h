#pragma once

#include <string>
#include <string_view>

#include "shell/command_reply.h"

namespace velmor::shell {

// The bridge between the launcher's page and the native side, the same on every backend. Pages
// of the internal origin get `window.__VELMOR__` with invoke(name, args) -> Promise and
// listen(name, handler). A request is posted as the text {"id":N,"name":...,"args":...}; the
// launcher answers it once with the message {"kind":"reply","id":N,"ok":bool,"value"|"error":...}
// (a failure rejects with the plain string), and sends an event as
// {"kind":"event","name":...,"payload":...}.
//
// Only the transport is the backend's: `connect` is a script expression of a function that gets
// the bridge's receive(message object) and returns its send(text). Whatever send throws, or a
// promise it returns rejecting, rejects the request.

// The script that defines the bridge, run at the start of every document; it does nothing in a
// frame or on another origin.
[[nodiscard]] std::string bridge_script(std::string_view connect);

// The request's id as the page sent it (JSON text); "null" for a message without one.
[[nodiscard]] std::string request_id(std::string_view message);

// The reply message to the request with this id.
[[nodiscard]] std::string reply_message(std::string_view id_json, const CommandReply& reply);

// The event message; both parts are JSON already.
[[nodiscard]] std::string event_message(std::string_view name_json, std::string_view payload_json);

}  // namespace velmor::shell
