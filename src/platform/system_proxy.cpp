#include "platform/system_proxy.hpp"

#include <proxy.h>

#include <memory>
#include <string_view>

namespace installer::platform {
namespace {

struct FactoryFree {
    void operator()(pxProxyFactory* factory) const { px_proxy_factory_free(factory); }
};
struct ProxyListFree {
    void operator()(char** proxies) const { px_proxy_factory_free_proxies(proxies); }
};
using ProxyFactory = std::unique_ptr<pxProxyFactory, FactoryFree>;
using ProxyList = std::unique_ptr<char*, ProxyListFree>;

}  // namespace

std::optional<std::string> system_proxy_for(const std::string& url) {
    // A fresh factory each time: settings read now, nothing cached between calls.
    const ProxyFactory factory(px_proxy_factory_new());
    if (!factory) return std::nullopt;
    const ProxyList proxies(px_proxy_factory_get_proxies(factory.get(), url.c_str()));
    if (!proxies || proxies.get()[0] == nullptr) return std::nullopt;
    // The list is in order of preference; its head is what a client would use.
    const std::string_view first = proxies.get()[0];
    if (first.starts_with("direct://")) return std::nullopt;
    return std::string(first);
}

}  // namespace installer::platform
