/*
 * Turns a page call into an HTTP request and answers with the response as JSON. The arguments are
 * read first, then the URL, the method and the proxy setting are checked in that order, and the
 * first refusal rejects the call before anything is sent. Only an accepted request goes to the
 * task runtime, which sends it and answers. A failed send is a rejection; a response is resolved
 * with its status for the page to judge.
 */
#include "shell/plugins/http_plugin.hpp"

#include "platform/no_proxy_list.hpp"
#include "platform/system_proxy.hpp"
#include "shell/access_rules.hpp"
#include "shell/http_client.hpp"
#include "shell/plugins/plugin_args.hpp"

namespace installer::shell {

using commands::Answer;
using commands::ArgType;

namespace {

std::string fetch_argument_error(std::string_view key, std::string_view expected) {
    return "invalid args `" + std::string(key) + "` for command `plugin:http|fetch`: expected " + std::string(expected);
}

// What the page sends for the proxy: null (the system's proxy), the system's
// proxy address itself (to see whether it carries the request), or an
// address with the request's own host and port on its no-proxy list (to go
// direct). The proxy is never the page's to choose: any other address is
// refused, and the direct one is never contacted.
platform::Outcome<std::optional<platform::ProxyChoice>> read_proxy(const Json& args, std::string_view url) {
    const auto proxy = args.find("proxy");
    // This is a success holding an empty optional, so the caller's `!proxy` test does not take it
    // for a refusal and request.proxy stays unset.
    if (proxy == args.end() || proxy->is_null()) return std::optional<platform::ProxyChoice>();
    // A proxy that is not an object yields its own end(), so the one comparison below catches both
    // a wrong type and a missing `all`.
    const auto all = proxy->is_object() ? proxy->find("all") : proxy->end();
    if (all == proxy->end()) return platform::Failure{fetch_argument_error("proxy", "{all: string | {url, noProxy}}")};
    if (all->is_string()) {
        const auto address = all->get<std::string>();
        // The lookup uses a fixed target for each scheme instead of `url`, so the system's http or
        // https proxy matches whichever scheme the request has. The address must equal the
        // looked-up text exactly.
        for (const char* target : {"http://localhost", "https://localhost"}) {
            if (platform::system_proxy_for(target) == address) {
                return std::optional<platform::ProxyChoice>(platform::ExplicitProxy{address, ""});
            }
        }
        return platform::Failure{"refused: the proxy " + address + " is not the system's"};
    }
    if (all->is_object() && all->contains("url") && (*all)["url"].is_string()) {
        const auto no_proxy = all->find("noProxy");
        if (no_proxy != all->end() && !no_proxy->is_null() && !no_proxy->is_string()) {
            return platform::Failure{fetch_argument_error("proxy", "noProxy as a string")};
        }
        const std::string hosts = no_proxy != all->end() && no_proxy->is_string() ? no_proxy->get<std::string>() : "";
        // The no-proxy list decides here, judged against the request's own URL. The address in
        // `all.url` is used only in the refusal text, and the accepted result carries no address
        // at all.
        if (platform::NoProxyList(hosts).names_host_and_port(std::string(url))) {
            return std::optional<platform::ProxyChoice>(platform::NoProxy{});
        }
        return platform::Failure{"refused: the proxy " + (*all)["url"].get<std::string>() + " is not the system's"};
    }
    return platform::Failure{fetch_argument_error("proxy", "{all: string | {url, noProxy}}")};
}

Json response_json(const HttpResponse& response) {
    Json headers = Json::object();
    // Headers are stored by name, so if a name comes twice the later value replaces the earlier
    // one.
    for (const auto& [name, value] : response.headers) headers[name] = value;
    return {{"status", response.status},
            {"statusText", response.status_text},
            {"url", response.url},
            {"headers", std::move(headers)},
            {"body", response.body}};
}

}  // namespace

std::vector<PluginOperation> HttpPlugin::operations() {
    return {{"plugin:http|fetch", [this](PluginCall call) { fetch(call); }}};
}

void HttpPlugin::fetch(const PluginCall& call) {
    auto context = services().call_context();
    auto args = read_plugin_args(call,
                                 {{"url", ArgType::Text},
                                  {"method", ArgType::OptionalText},
                                  {"headers", ArgType::OptionalHeaderMap},
                                  {"body", ArgType::OptionalText}},
                                 *context);
    if (!args) return;
    HttpRequest request;
    request.url = args->text("url");
    if (auto allowed = check_url(http_origins(), request.url); !allowed) {
        call.respond(Answer::reject(allowed.failure()));
        return;
    }
    request.method = args->optional_text("method").value_or("GET");
    if (auto allowed = check_http_method(request.method); !allowed) {
        call.respond(Answer::reject(allowed.failure()));
        return;
    }
    request.body = args->optional_text("body");
    request.headers = args->headers("headers");
    // The proxy is not among the specs above because it may be text or an object, so it is read
    // from the raw arguments. It needs the request's URL to judge a no-proxy list.
    auto proxy = read_proxy(call.args, request.url);
    if (!proxy) {
        call.respond(Answer::reject(proxy.failure()));
        return;
    }
    request.proxy = *proxy;
    // The task owns the request and a copy of the responder, since `call` is only a reference and
    // may be gone by the time the task runs.
    context->runtime().spawn([request = std::move(request), respond = call.respond] {
        const auto response = send_http_request(request);
        if (!response) return respond(Answer::reject(response.failure()));
        respond(Answer::resolve(response_json(*response)));
    });
}

}  // namespace installer::shell
