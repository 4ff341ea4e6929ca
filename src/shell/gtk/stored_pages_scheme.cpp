/*
 * Answers WebKit's requests for the stored pages' scheme from inside the process. Registration
 * installs one callback on the context. For each request that callback looks the path up with
 * load_stored_page and passes the outcome, whether page, missing page or error, to a single
 * function that builds the response, so error answers carry the same policy header as pages.
 */
#include "shell/gtk/stored_pages_scheme.hpp"

#include <exception>
#include <string>

#include "shell/gobject_ref.hpp"
#include "shell/page_policy.hpp"

namespace installer::shell {
namespace {

void respond(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& content_type,
             std::string body) {
    // The body moves to the heap because WebKit may read the stream after this function has
    // returned. The GBytes deletes the string when its last reference goes, so the text is not
    // copied again.
    auto* owned = new std::string(std::move(body));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned));
    auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = GObjectRef<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    // The page's own fetch of a stored file sees its headers too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
    // The length comes from the GBytes, as `body` was moved from above.
    soup_message_headers_replace(headers, "Content-Length", std::to_string(g_bytes_get_size(bytes.get())).c_str());
    soup_message_headers_replace(headers, "Content-Security-Policy", stored_pages_policy().c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_stored_page(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The caller is WebKit's C code, which a C++ exception must not pass through, so a failed load
    // becomes a 500 answer.
    try {
        auto page = load_stored_page(path != nullptr ? path : "/");
        if (!page) return respond(request, 404, "Not Found", "text/plain; charset=utf-8", "not found");
        respond(request, 200, "OK", page->content_type, std::move(page->bytes));
    } catch (const std::exception& error) {
        respond(request, 500, "Internal Server Error", "text/plain; charset=utf-8", error.what());
    }
}

}  // namespace

void register_stored_pages_scheme(WebKitWebContext* context) {
    const std::string scheme(STORED_PAGES_SCHEME);
    // The callback needs no state, hence the null user data and no destroy function.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_stored_page, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace installer::shell
