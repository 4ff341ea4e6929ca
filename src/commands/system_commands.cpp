/*
 * Three commands that report on the machine. None of them reads its arguments, and only the
 * snapshot command uses the call context, to take the snapshot. A value resolves the answer, while
 * a failed encoding or an unreadable identifier rejects it.
 */
#include "commands/system_commands.hpp"

#include "platform/machine_id.hpp"
#include "platform/system_proxy.hpp"
#include "platform/system_snapshot.hpp"
#include "utils/system_info.hpp"

namespace installer::commands {

Answer get_system_info(const Arguments&, CallContext& context) {
    const auto snapshot = context.system_snapshots().take();
    try {
        return Answer::resolve_ordered(utils::to_declared_order_json(snapshot));
    } catch (const utils::EncodingError& error) {
        return Answer::reject(platform::Failure{error.what()});
    }
}

Answer machine_uid(const Arguments&, CallContext&) {
    auto uid = platform::read_machine_uid();
    if (!uid) return Answer::reject(std::move(uid).failure());
    return Answer::resolve(std::move(uid).value());
}

// Plain web traffic first, then secure web traffic.
Answer get_system_proxy(const Arguments&, CallContext&) {
    for (const char* target : {"http://localhost", "https://localhost"}) {
        if (auto proxy = platform::system_proxy_for(target)) return Answer::resolve(std::move(*proxy));
    }
    // Having no proxy for either target is an ordinary answer, null, not a rejection.
    return Answer::resolve(nullptr);
}

}  // namespace installer::commands
