#include "shell/plugins/app_info_plugin.hpp"

#include "lib/product.hpp"

namespace installer::shell {

namespace {

std::function<void(PluginCall)> answer(std::string_view value) {
    return [value](PluginCall call) { call.respond(commands::Answer::resolve(std::string(value))); };
}

}  // namespace

std::vector<PluginOperation> AppInfoPlugin::operations() {
    return {
        {"plugin:app|name", answer(APP_METADATA.product_name)},
        {"plugin:app|version", answer(APP_METADATA.version)},
        {"plugin:app|shell_version", answer(APP_METADATA.version)},
        {"plugin:app|identifier", answer(APP_METADATA.bundle_identifier)},
        {"plugin:app|bundle_type", answer("app")},
    };
}

}  // namespace installer::shell
