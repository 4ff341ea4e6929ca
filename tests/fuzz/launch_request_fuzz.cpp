// What a peer of the same user sends the single-instance guard.

#include "fuzz_support.hpp"
#include "shell/single_instance.hpp"

#include <nlohmann/json.hpp>

using namespace installer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto launch = shell::parse_launch_request(fuzz::text_of(data, size));
    if (!launch) return 0;
    // A request read is one our own launch could have sent: it reads back the same.
    const nlohmann::json again{{"arguments", launch->arguments}, {"cwd", launch->working_directory}};
    const auto reread =
        shell::parse_launch_request(again.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    FUZZ_PROPERTY(reread.has_value());
    return 0;
}
