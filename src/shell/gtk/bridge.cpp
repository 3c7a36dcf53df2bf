#include "shell/gtk/bridge.h"

#include <memory>
#include <string>

#include "shell/bridge.h"
#include "shell/gtk/application.h"
#include "shell/gtk/gobject_ptr.h"

namespace velmor::shell::gtk {

namespace {

constexpr const char* kChannel = "velmor";

// WebKit's transport: a request is a script message whose reply is the reply message's text;
// events arrive through the global the shell's delivery script calls (Application::broadcast).
constexpr std::string_view kConnect = R"js((receive) => {
  const channel = window.webkit.messageHandlers.velmor;
  Object.defineProperty(window, "__VELMOR_EVENT__", { value: receive });
  return (text) => channel.postMessage(text).then((reply) => receive(JSON.parse(reply)));
})js";

// A request waiting for its reply. WebKit's objects are touched on the UI thread only: the reply is
// sent there and they are released right after, whichever thread drops the last reference.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply)), m_context(retain(context)) {}

    // UI thread.
    void send_and_release(const std::string& text) {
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
    // No exception may cross into WebKit. Once the reply is handed to the application it answers
    // the page itself, even when it is dropped on the way; before that, the request is refused
    // here.
    bool handed_over = false;
    try {
        std::string text;
        if (jsc_value_is_string(message)) text = GCharPtr(jsc_value_to_string(message)).get();

        auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
        const RequestSource source = app.source_of(window);
        handed_over = true;
        app.request(text, source,
                    [pending](const std::string& answer) { pending->send_and_release(answer); });
    } catch (...) {
        if (!handed_over) {
            webkit_script_message_reply_return_error_message(reply, "the request failed");
        }
    }
    return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* content, Window& window) {
    const std::string source = bridge_script(kConnect);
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
