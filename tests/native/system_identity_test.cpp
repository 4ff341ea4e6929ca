/*
 * Pins down the answer of the `machine_uid` command: non-empty text without capitals, equal on
 * repeated calls, and read from the registry tool's listing when PATH offers one. The tests steer
 * the command by changing PATH or by mounting over system files in a private mount namespace, then
 * make the call through the dispatcher. PATH belongs to the whole process, so an override must
 * exist before the call and end with its scope.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "mount_namespace.hpp"
#include "system_path_override.hpp"
#include "temp_dir.hpp"
#include "test_context.hpp"

using namespace installer::testing;
namespace fs = std::filesystem;

namespace {

std::string resolved_machine_uid() {
    // An ASSERT cannot be used in a function that returns a value, so a failed call is recorded
    // here and the caller goes on with an empty string.
    const auto answer = call("machine_uid", Json::object());
    EXPECT_TRUE(answer && answer->ok()) << (answer ? answer->value().dump() : "unhandled");
    return answer && answer->ok() ? answer->value().get<std::string>() : std::string();
}

}  // namespace

TEST(MachineUid, IsTheSameLowerCaseTextOnEveryCall) {
    const auto first = resolved_machine_uid();
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(std::none_of(first.begin(), first.end(), [](unsigned char c) { return std::isupper(c); })) << first;
    EXPECT_EQ(resolved_machine_uid(), first);
}

// With the registry tool's stand-in first on PATH, the identifier comes from
// its listing, upper-case there, and must be the same machine.
TEST(MachineUid, RegistryToolGivesTheSameIdentity) {
    // The baseline has to be read before PATH changes, or both values would come from the same
    // source.
    const auto without_tool = resolved_machine_uid();
    const PathOverride path(PathOverride::with_first(stand_ins_folder()));
    EXPECT_EQ(resolved_machine_uid(), without_tool);
}

TEST(MachineUid, ReadsIOPlatformUUIDFromTheRegistryListingInLowerCase) {
    const struct {
        const char* listed;
        const char* expected;
    } cases[] = {
        {"4C4C4544-0031-3510-8052-B4C04F4A4E32", "4c4c4544-0031-3510-8052-b4c04f4a4e32"},
        // Letters beyond ASCII, one of them lower-casing into two code points.
        {"ÄÖ-ΣΑ-İ-Ǆ", "äö-σα-i\u0307-ǆ"},
    };
    for (const auto& c : cases) {
        TempDir bin;
        write_printing_script(
            bin.path(), "ioreg",
            std::string("+-o MacBookPro18,3  <class IOPlatformExpertDevice, id 0x100000110, registered>\n"
                        "    {\n"
                        "      \"IOPlatformSerialNumber\" = \"C02XK1ABCDEF\"\n"
                        "      \"IOPlatformUUID\" = \"") +
                c.listed + "\"\n    }\n");
        // Declared after `bin`, so PATH is restored before the folder it names is removed.
        const PathOverride path(PathOverride::with_first(bin.path()));
        EXPECT_EQ(resolved_machine_uid(), c.expected) << c.listed;
    }
}

// No registry tool, no firmware UUID and an empty machine id: the call
// rejects with the reasons, and the page falls back to its fixed id.
TEST(MachineUid, RejectsWithTheReasonWhenNoSourceKnowsTheMachine) {
    TempDir scratch;
    const auto empty = scratch / "empty";
    std::ofstream(empty).flush();
    const auto result = in_private_mount_namespace([&]() -> std::string {
        // Set-up failures come back as plain text, which then fails the "rejected: " check and
        // shows up in its message.
        if (::mount(empty.c_str(), "/etc/machine-id", nullptr, MS_BIND, nullptr) != 0) return "bind failed";
        if (fs::exists("/sys/class/dmi/id/product_uuid") && !mount_tmpfs("/sys/class/dmi/id", "size=4k"))
            return "mount failed";
        // The scratch folder holds only the empty file, so no `ioreg` can be found through PATH.
        const PathOverride path(scratch.path().string());
        const auto answer = call("machine_uid", Json::object());
        if (!answer) return "unhandled";
        return (answer->ok() ? "resolved: " : "rejected: ") + answer->value().dump();
    });
    if (!result) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_TRUE(result->starts_with("rejected: ")) << *result;
    EXPECT_NE(result->find("ioreg"), std::string::npos) << *result;
    EXPECT_NE(result->find("/etc/machine-id"), std::string::npos) << *result;
}
