#include "shell/bridge.h"

#include <nlohmann/json.hpp>

#include "shell/app_context.h"

namespace velmor::shell {

namespace {

constexpr std::string_view kBridgeScript = R"js(((connect) => {
  "use strict";
  if (window !== window.top || location.protocol + "//" + location.host !== "@ORIGIN@") return;
  const handlers = new Map();
  const pending = new Map();
  let lastId = 0;
  const receive = (message) => {
    if (message === null || typeof message !== "object") return;
    if (message.kind === "reply") {
      const settle = pending.get(message.id);
      if (!settle) return;
      pending.delete(message.id);
      if (message.ok) settle.resolve(message.value);
      else settle.reject(message.error);
    } else if (message.kind === "event") {
      for (const handler of handlers.get(message.name) || []) {
        try {
          handler({ payload: message.payload });
        } catch (error) {
          console.error(error);
        }
      }
    }
  };
  const send = connect(receive);
  const invoke = (name, args) =>
    new Promise((resolve, reject) => {
      const id = ++lastId;
      pending.set(id, { resolve, reject });
      const refuse = (error) => {
        pending.delete(id);
        reject(error);
      };
      try {
        Promise.resolve(send(JSON.stringify({ id, name: String(name), args: args === undefined ? {} : args }))).catch(refuse);
      } catch (error) {
        refuse(error);
      }
    });
  const listen = (name, handler) => {
    const key = String(name);
    if (!handlers.has(key)) handlers.set(key, []);
    handlers.get(key).push(handler);
  };
  Object.defineProperty(window, "__VELMOR__", { value: Object.freeze({ invoke, listen }) });
})(@CONNECT@);)js";

void replace(std::string& text, std::string_view marker, std::string_view value) {
    text.replace(text.find(marker), marker.size(), value);
}

}  // namespace

std::string bridge_script(std::string_view connect) {
    std::string script(kBridgeScript);
    replace(script, "@ORIGIN@", kInternalOrigin);
    replace(script, "@CONNECT@", connect);
    return script;
}

std::string request_id(std::string_view message) {
    const auto value = nlohmann::json::parse(message, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return "null";
    const auto id = value.find("id");
    return id == value.end() ? "null" : id->dump();
}

std::string reply_message(std::string_view id_json, const CommandReply& reply) {
    const bool ok = reply.outcome == CommandReply::Outcome::Success;
    return R"({"kind":"reply","id":)" + std::string(id_json) +
           (ok ? R"(,"ok":true,"value":)" : R"(,"ok":false,"error":)") + reply.json + "}";
}

std::string event_message(std::string_view name_json, std::string_view payload_json) {
    return R"({"kind":"event","name":)" + std::string(name_json) + R"(,"payload":)" +
           std::string(payload_json) + "}";
}

}  // namespace velmor::shell
