#include "commands/system_commands.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "lib/product.hpp"
#include "platform/machine_id.hpp"
#include "platform/system_proxy.hpp"
#include "platform/system_snapshot.hpp"
#include "utils/system_info.hpp"
#include "utils/utf8.hpp"

namespace installer::commands {
namespace {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad() || !utils::is_valid_utf8(text.str())) return std::nullopt;
    return text.str();
}

}  // namespace

Answer get_system_info(const Arguments&, CallContext&) {
    const auto snapshot = platform::take_system_snapshot();
    try {
        return Answer::resolve_ordered(utils::to_declared_order_json(snapshot));
    } catch (const utils::EncodingError& error) {
        return Answer::reject(error.what());
    }
}

Answer machine_uid(const Arguments&, CallContext&) {
    auto uid = platform::read_machine_uid();
    if (!uid.value) return Answer::reject(std::move(uid.error));
    return Answer::resolve(std::move(*uid.value));
}

// The installed product may already know this machine by a code of its own.
// Anything missing or malformed simply means it does not.
Answer get_app_machine_code(const Arguments&, CallContext& context) {
    const auto data_dir = context.data_dir();
    if (!data_dir) return Answer::resolve(nullptr);
    const auto text = read_utf8_file(*data_dir / std::string(PRODUCT_NAME) / "config.json");
    if (!text) return Answer::resolve(nullptr);
    const auto document = Json::parse(*text, nullptr, false);
    if (!document.is_object()) return Answer::resolve(nullptr);
    const auto code = document.find("machineCode");
    if (code == document.end() || !code->is_string()) return Answer::resolve(nullptr);
    return Answer::resolve(*code);
}

// Plain web traffic first, then secure web traffic.
Answer get_system_proxy(const Arguments&, CallContext&) {
    for (const char* target : {"http://localhost", "https://localhost"}) {
        if (auto proxy = platform::system_proxy_for(target)) return Answer::resolve(std::move(*proxy));
    }
    return Answer::resolve(nullptr);
}

}  // namespace installer::commands
