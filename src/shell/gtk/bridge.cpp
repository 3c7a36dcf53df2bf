#include "shell/gtk/bridge.h"

#include <memory>
#include <string>

#include "shell/gtk/application.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/ui_thread.h"

namespace velmor::shell::gtk {

namespace {

constexpr const char* kChannel = "velmor";

// Runs at document start in the top frame, before the page's own script. Replies arrive as the
// text {"ok":bool,"value"|"error":...}; a failure rejects with the plain string.
constexpr std::string_view kBridgeScript = R"js((() => {
  "use strict";
  if (location.protocol + "//" + location.host !== "@ORIGIN@") return;
  const channel = window.webkit.messageHandlers.velmor;
  const handlers = new Map();
  const invoke = (name, args) =>
    Promise.resolve()
      .then(() => channel.postMessage(JSON.stringify({ name: String(name), args: args === undefined ? {} : args })))
      .then((text) => {
        const reply = JSON.parse(text);
        if (reply.ok) return reply.value;
        throw reply.error;
      });
  const listen = (name, handler) => {
    const key = String(name);
    if (!handlers.has(key)) handlers.set(key, []);
    handlers.get(key).push(handler);
  };
  const deliver = (name, payload) => {
    for (const handler of handlers.get(name) || []) {
      try {
        handler({ payload });
      } catch (error) {
        console.error(error);
      }
    }
  };
  Object.defineProperty(window, "__VELMOR__", { value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, "__VELMOR_EVENT__", { value: deliver });
})();)js";

std::string bridge_script() {
    std::string script(kBridgeScript);
    const std::string marker = "@ORIGIN@";
    script.replace(script.find(marker), marker.size(), kInternalOrigin);
    return script;
}

// A request waiting for its reply. WebKit's objects are touched on the UI thread only: the reply is
// sent there and they are released right after, whichever thread drops the last reference.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply)), m_context(retain(context)) {}

    // UI thread.
    void send_and_release(const CommandReply& outcome) {
        const bool ok = outcome.outcome == CommandReply::Outcome::Success;
        const std::string text =
            std::string(ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") + outcome.json +
            "}";
        auto value = adopt(jsc_value_new_string(m_context.get(), text.c_str()));
        webkit_script_message_reply_return_value(m_reply.get(), value.get());
        m_reply.reset();
        m_context.reset();
    }

private:
    ScriptReplyPtr m_reply;
    GObjectPtr<JSCContext> m_context;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    const auto& window = *static_cast<Window*>(data);
    const Application& app = *window.app;
    // No exception may cross into WebKit. Once the channel exists it answers the page itself,
    // even when it is dropped on the way; before that, the request is refused here.
    bool handed_over = false;
    try {
        std::string text;
        if (jsc_value_is_string(message)) text = GCharPtr(jsc_value_to_string(message)).get();

        auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
        ReplyChannel channel([pending](CommandReply outcome) {
            post_to_ui(
                [pending, outcome = std::move(outcome)] { pending->send_and_release(outcome); });
        });
        handed_over = true;
        app.dispatcher().dispatch(text, app.source_of(window), app.handle(), std::move(channel));
    } catch (...) {
        if (!handed_over) {
            webkit_script_message_reply_return_error_message(reply, "the request failed");
        }
    }
    return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* content, Window& window) {
    const std::string source = bridge_script();
    UserScriptPtr script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());

    const std::string signal = std::string("script-message-with-reply-received::") + kChannel;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), &window);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel,
                                                                           nullptr);
}

}  // namespace velmor::shell::gtk
