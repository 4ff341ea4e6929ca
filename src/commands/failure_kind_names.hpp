#pragma once

// How a failure's kind is spelt on the bridge: the page declares the same
// names beside its command declarations and branches on them, never on the
// words of the text.

#include <array>
#include <string_view>
#include <utility>

#include "platform/outcome.hpp"

namespace installer::commands {

using FailureKind = platform::Failure::Kind;

// Every kind, in the order declared.
inline constexpr std::array<std::pair<FailureKind, std::string_view>, 9> FAILURE_KIND_NAMES{{
    {FailureKind::Plain, "plain"},
    {FailureKind::DiskFull, "diskFull"},
    {FailureKind::Refused, "refused"},
    {FailureKind::NotSent, "notSent"},
    {FailureKind::Stalled, "stalled"},
    {FailureKind::Status, "status"},
    {FailureKind::ClientFault, "clientFault"},
    {FailureKind::Sink, "sink"},
    {FailureKind::Unreadable, "unreadable"},
}};

constexpr std::string_view failure_kind_name(FailureKind kind) {
    for (const auto& [known, name] : FAILURE_KIND_NAMES) {
        if (known == kind) return name;
    }
    return "plain";
}

}  // namespace installer::commands
