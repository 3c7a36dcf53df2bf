#include "shell/gtk/scheme_handler.h"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "shell/asset_lookup.h"
#include "shell/gtk/application.h"
#include "shell/gtk/gobject_ptr.h"

namespace velmor::shell::gtk {

namespace {

void refuse(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, code, text.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

bool may_load(const Application& app, WebKitWebView* view) {
    const auto source = app.source_of(view);
    return source && source->origin == kInternalOrigin &&
           app.context().permissions.grants_window(source->window);
}

Result<void> serve(const Application& app, WebKitURISchemeRequest* request) {
    auto asset = lookup_asset(app.context().assets, webkit_uri_scheme_request_get_path(request));
    if (!asset) return fail(asset.error());

    // The response reads straight from the decompressed buffer, which the bytes object then owns.
    auto body = std::make_unique<std::string>(std::move(asset->bytes));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); },
        body.get()));
    body.release();
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response =
        adopt(webkit_uri_scheme_response_new(stream.get(), g_bytes_get_size(bytes.get())));
    webkit_uri_scheme_response_set_content_type(response.get(), asset->media_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                std::string(kInternalOrigin).c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    return success();
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& app = *static_cast<Application*>(data);
    // Outside sites get no answer from the launcher's own origin.
    if (!may_load(app, webkit_uri_scheme_request_get_web_view(request))) {
        refuse(request, G_IO_ERROR_PERMISSION_DENIED, "not available to this page");
        return;
    }
    Result<void> served = fail("out of memory");
    try {
        served = serve(app, request);
    } catch (...) {
        // Exceptions must not cross into WebKit; the request is refused below.
    }
    if (!served) refuse(request, G_IO_ERROR_NOT_FOUND, served.error());
}

}  // namespace

void register_internal_scheme(WebKitWebContext* context, Application& app) {
    const std::string scheme(kInternalScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, &app, nullptr);
}

}  // namespace velmor::shell::gtk
