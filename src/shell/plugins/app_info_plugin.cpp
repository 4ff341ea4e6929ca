#include "shell/plugins/app_info_plugin.hpp"

#include "lib/product.hpp"

namespace installer::shell {

bool AppInfoPlugin::handle(std::string_view, PluginCall call) {
    const auto& op = call.operation;
    std::string_view value;
    if (op == "name") value = APP_METADATA.product_name;
    else if (op == "version" || op == "shell_version") value = APP_METADATA.version;
    else if (op == "identifier") value = APP_METADATA.bundle_identifier;
    else if (op == "bundle_type") value = "app";
    else return false;
    call.respond(commands::Answer::resolve(std::string(value)));
    return true;
}

}  // namespace installer::shell
