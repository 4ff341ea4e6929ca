#include "shell/plugins/http_plugin.hpp"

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

// {all: "proxy url"} or {all: {url, noProxy}}; null means no per-request proxy.
platform::Outcome<std::optional<HttpProxySetting>> read_proxy(const Json& args) {
    const auto proxy = args.find("proxy");
    if (proxy == args.end() || proxy->is_null()) return std::optional<HttpProxySetting>();
    const auto all = proxy->is_object() ? proxy->find("all") : proxy->end();
    if (all == proxy->end()) return platform::Failure{fetch_argument_error("proxy", "{all: string | {url, noProxy}}")};
    if (all->is_string()) return std::optional(HttpProxySetting{all->get<std::string>(), ""});
    if (all->is_object() && all->contains("url") && (*all)["url"].is_string()) {
        const auto no_proxy = all->find("noProxy");
        if (no_proxy != all->end() && !no_proxy->is_null() && !no_proxy->is_string()) {
            return platform::Failure{fetch_argument_error("proxy", "noProxy as a string")};
        }
        return std::optional(HttpProxySetting{(*all)["url"].get<std::string>(),
                                              no_proxy != all->end() && no_proxy->is_string() ? no_proxy->get<std::string>() : ""});
    }
    return platform::Failure{fetch_argument_error("proxy", "{all: string | {url, noProxy}}")};
}

Json response_json(const HttpResponse& response) {
    Json headers = Json::object();
    for (const auto& [name, value] : response.headers) headers[name] = value;
    return {{"status", response.status},     {"statusText", response.status_text}, {"url", response.url},
            {"headers", std::move(headers)}, {"body", response.body}};
}

}  // namespace

std::vector<PluginOperation> HttpPlugin::operations() {
    return {{"plugin:http|fetch", [this](PluginCall call) { fetch(call); }}};
}

void HttpPlugin::fetch(const PluginCall& call) {
    auto context = services().call_context();
    auto args = read_plugin_args(call,
                                 {{"url", ArgType::Text}, {"method", ArgType::OptionalText}, {"body", ArgType::OptionalText}},
                                 *context);
    if (!args) return;
    HttpRequest request;
    request.url = args->text("url");
    if (auto allowed = check_url(http_url_patterns(), request.url); !allowed) {
        call.respond(Answer::reject(allowed.failure().text));
        return;
    }
    request.method = args->optional_text("method").value_or("GET");
    request.body = args->optional_text("body");
    if (const auto headers = call.args.find("headers"); headers != call.args.end() && !headers->is_null()) {
        if (!headers->is_object()) {
            call.respond(Answer::reject(fetch_argument_error("headers", "a map of header names to values")));
            return;
        }
        for (const auto& [name, value] : headers->items()) {
            if (!value.is_string()) {
                call.respond(Answer::reject(fetch_argument_error("headers", "string header values")));
                return;
            }
            request.headers.emplace_back(name, value.get<std::string>());
        }
    }
    auto proxy = read_proxy(call.args);
    if (!proxy) {
        call.respond(Answer::reject(proxy.failure().text));
        return;
    }
    request.proxy = *proxy;
    context->runtime().spawn([request = std::move(request), respond = call.respond] {
        const auto response = send_http_request(request);
        if (!response) return respond(Answer::reject(response.failure().text));
        respond(Answer::resolve(response_json(*response)));
    });
}

}  // namespace installer::shell
