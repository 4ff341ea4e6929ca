/*
 * Answers the page's version call directly in the handler, with the version text from the product
 * metadata.
 */
#include "shell/plugins/app_info_plugin.hpp"

#include "product/product.hpp"

namespace installer::shell {

std::vector<PluginOperation> AppInfoPlugin::operations() {
    return {{"plugin:app|version",
             [](PluginCall call) { call.respond(commands::Answer::resolve(std::string(APP_METADATA.version))); }}};
}

}  // namespace installer::shell
