/*
 * Tests the system record from its sources to the page: parsing the profiler's output, encoding a
 * record as JSON in two key orders, and the `get_system_info` command run against the real
 * machine. The encoding tests start from one fixed record, so their expected text is exact. The
 * command tests can rely only on relations between values, or on mounts and programs they set up
 * themselves. Those that mount work inside a private namespace, return their findings as text to
 * be checked outside it, and are skipped where no such namespace can be made.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/utsname.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "mount_namespace.hpp"
#include "platform/system_snapshot.hpp"
#include "shell/bridge.hpp"
#include "system_path_override.hpp"
#include "temp_dir.hpp"
#include "test_context.hpp"
#include "utils/system_info.hpp"

using namespace installer;
using namespace installer::testing;
namespace fs = std::filesystem;

namespace {

// Takes `ordered_json` because that type keeps keys in the order they were inserted or parsed; the
// default JSON type sorts them, which would hide a wrong order.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, _] : object.items()) keys.push_back(key);
    return keys;
}

// A record with deliberate edge values: `kernel_version` and the network counters are not set,
// swap is zero, the disk kind is unknown and the disk name holds a byte that is not UTF-8.
utils::SystemInfo sample_record() {
    utils::SystemInfo info;
    info.hostname = "studio";
    info.name = "MacBookPro18,3";
    info.total_swap = 0;
    info.used_swap = 0;
    info.cpus = {{.name = "cpu0", .frequency = 3200, .cpu_usage = 12.3f, .vendor_id = "GenuineIntel", .brand = "Core"}};
    info.cpu_count = 1;
    // The name is written as two literals because a hex escape takes every hex digit that follows
    // it: in one literal, `\xff1` would be read as a single, too large character.
    info.disks = {{.kind = utils::DiskKind::unknown(-1),
                   .name = "disk\xff"
                           "1",
                   .file_system = "apfs",
                   .mount_point = "/Volumes/Marlow Sonara Installer",
                   .total_space = 100,
                   .available_space = 50,
                   .is_removable = true}};
    // Bytes below 0x10 show whether the text form pads with zeros: 0x05 must give "05" and 0x00
    // must give "00".
    const utils::MacAddress address{0x0a, 0x1b, 0x00, 0xff, 0x05, 0x60};
    info.networks = {
        {.interface_name = "en0", .mac_address = address, .mac_address_str = utils::format_mac_address(address)}};
    return info;
}

// get_system_info's answer, with its keys in the order the page receives them.
nlohmann::ordered_json system_info_answer() {
    const auto answer = call("get_system_info", Json::object());
    EXPECT_TRUE(answer && answer->ok()) << (answer ? answer->value().dump() : "unhandled");
    return answer && answer->ok() ? nlohmann::ordered_json::parse(answer->value_text()) : nlohmann::ordered_json();
}

}  // namespace

TEST(ModelIdentifier, IsTheSecondColonPieceOfTheFirstModelIdentifierLine) {
    // The first matching line wins, and its text is cut at the colons: "Mac:Book" leaves "Mac". A
    // line with a colon but nothing behind it gives an empty name, whereas a line without the
    // colon does not count and gives "unknown". Bytes that are not UTF-8 spoil the whole output,
    // even when they come after a good line.
    const struct {
        const char* output;
        const char* expected;
    } cases[] = {
        {"Hardware:\n\n    Hardware Overview:\n\n      Model Name: MacBook Pro\n      Model Identifier: "
         "MacBookPro18,3\n",
         "MacBookPro18,3"},
        {"      Model Identifier: MacBookPro18,3\r\n      Chip: Apple M1 Pro\r\n", "MacBookPro18,3"},
        {"      Model Identifier: Mac14,2\n      Model Identifier: Mac15,1\n", "Mac14,2"},
        {"Model Identifier:\xc2\xa0Mac14,2\xe3\x80\x80\n", "Mac14,2"},  // Unicode blanks are trimmed too
        {"      Model Identifier: Mac:Book\n", "Mac"},
        {"      Model Identifier:\n", ""},
        {"      Model Identifier MacBookPro18,3\n", "unknown"},
        {"Hardware:\n      Model Name: MacBook Pro\n", "unknown"},
        {"", "unknown"},
        {"      Model Identifier: MacBookPro18,3\n\xff\n", "unknown"},  // output that is not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(platform::parse_model_identifier(c.output), c.expected) << c.output;
}

TEST(ModelIdentifier, ComesFromTheProfilerRunByTheShell) {
    TempDir bin;
    // The profiler is started through the shell, so `sh` must stay on PATH; that way the first
    // half fails for want of the profiler, not of the shell.
    link_shell_only(bin.path());
    {
        const PathOverride path(bin.path().string());
        EXPECT_EQ(system_info_answer()["name"], "unknown") << "no profiler on PATH";
    }
    write_printing_script(bin.path(), "system_profiler", "Hardware:\n\n      Model Identifier: MacBookPro18,3\n");
    const PathOverride path(bin.path().string());
    // Each call without a context argument gets a new one, so the "unknown" found above is not
    // remembered here.
    const auto info = system_info_answer();
    EXPECT_EQ(info["name"], "MacBookPro18,3");
    EXPECT_GT(info["cpu_count"].get<int>(), 0) << "the rest of the record is filled as usual";
}

TEST(ModelIdentifier, StandInProfilerNamesThisMachine) {
    const PathOverride path(PathOverride::with_first(stand_ins_folder()));
    std::string expected;
    std::ifstream("/sys/class/dmi/id/product_name") >> std::noskipws >> expected;
    if (expected.empty() || expected == "\n") {
        struct utsname names {};
        ::uname(&names);
        expected = names.machine;
    }
    expected.erase(std::remove(expected.begin(), expected.end(), '\n'), expected.end());
    EXPECT_EQ(platform::read_model_identifier(), expected);
}

TEST(SystemInfoEncoding, KeysFollowTheRecordsInDeclaredOrder) {
    const auto json = utils::to_declared_order_json(sample_record());
    EXPECT_EQ(keys_of(json), (std::vector<std::string>{"hostname", "kernel_version", "os_version", "name",
                                                       "total_memory", "used_memory", "total_swap", "used_swap", "cpus",
                                                       "cpu_count", "disks", "networks"}));
    EXPECT_EQ(keys_of(json["cpus"][0]),
              (std::vector<std::string>{"name", "frequency", "cpu_usage", "vendor_id", "brand"}));
    EXPECT_EQ(keys_of(json["disks"][0]), (std::vector<std::string>{"kind", "name", "file_system", "mount_point",
                                                                   "total_space", "available_space", "is_removable"}));
    EXPECT_EQ(keys_of(json["networks"][0]),
              (std::vector<std::string>{"interface_name", "received", "total_received", "transmitted",
                                        "total_transmitted", "packets_received", "total_packets_received",
                                        "packets_transmitted", "total_packets_transmitted", "errors_on_received",
                                        "total_errors_on_received", "errors_on_transmitted",
                                        "total_errors_on_transmitted", "mac_address", "mac_address_str"}));
    // A field that was never set is written as null and keeps its key, so the list of keys does
    // not depend on what the machine could tell.
    EXPECT_TRUE(json["kernel_version"].is_null());
    // The usage is a float and must be printed as one: widened to double first, 12.3f would appear
    // as 12.300000190734863.
    EXPECT_EQ(json["cpus"][0].dump(),
              R"({"name":"cpu0","frequency":3200,"cpu_usage":12.3,"vendor_id":"GenuineIntel","brand":"Core"})");
    EXPECT_EQ(json["disks"][0]["name"],
              "disk\xef\xbf\xbd"
              "1")
        << "a stray byte in a name becomes U+FFFD";
    // The raw address is an array of decimal numbers, 0x0a becoming 10 and 0xff becoming 255; only
    // the text form uses hex.
    EXPECT_EQ(json["networks"][0]["mac_address"].dump(), "[10,27,0,255,5,96]");
    EXPECT_EQ(json["networks"][0]["mac_address_str"], "0a:1b:00:ff:05:60");
}

TEST(SystemInfoEncoding, CrashReportFormSortsKeysAtEveryDepth) {
    // Byte order puts "cpu_count" before "cpus", because the underscore (0x5f) is less than "s"
    // (0x73).
    const std::string text = utils::to_byte_order_json(sample_record()).dump();
    EXPECT_TRUE(text.starts_with(R"({"cpu_count":1,"cpus":[{"brand":"Core","cpu_usage":12.3,"frequency":3200,)"))
        << text;
    EXPECT_NE(text.find(R"({"available_space":50,"file_system":"apfs","is_removable":true,"kind":{"Unknown":-1},)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("disks":[{)"), std::string::npos);
    // The search starts at "networks" because the mount point under "disks" contains blanks of its
    // own, and "disks" sorts earlier.
    EXPECT_EQ(text.find(' ', text.find("\"networks\"")), std::string::npos) << "compact, no blanks after the disks";
}

TEST(SystemInfoEncoding, DiskKinds) {
    auto record = sample_record();
    // The two known kinds are bare strings, while an unknown one is an object that carries its
    // code, negative or not.
    const std::pair<utils::DiskKind, const char*> cases[] = {
        {utils::DiskKind::hdd(), R"("HDD")"},
        {utils::DiskKind::ssd(), R"("SSD")"},
        {utils::DiskKind::unknown(-1), R"({"Unknown":-1})"},
        {utils::DiskKind::unknown(7), R"({"Unknown":7})"},
    };
    for (const auto& [kind, expected] : cases) {
        record.disks[0].kind = kind;
        EXPECT_EQ(utils::to_declared_order_json(record)["disks"][0]["kind"].dump(), expected);
    }
}

TEST(SystemInfoEncoding, MountPointThatIsNotUtf8CannotBeEncoded) {
    auto record = sample_record();
    // The byte 0xe9 opens a three-byte UTF-8 sequence that never comes. In a disk name a stray
    // byte is replaced, but a mount point is a path, and changing it would name a different
    // folder, so encoding has to throw.
    record.disks[0].mount_point = "/Volumes/Caf\xe9";
    // The unary plus turns each lambda into a function pointer. Without it the two closures have
    // different types and cannot share one initializer list.
    for (const auto& encode : {+[](const utils::SystemInfo& r) { (void)utils::to_declared_order_json(r); },
                               +[](const utils::SystemInfo& r) { (void)utils::to_byte_order_json(r); }}) {
        try {
            encode(record);
            ADD_FAILURE() << "encoded a mount point that is not text";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find("path contains invalid UTF-8 characters"), std::string::npos);
        }
    }
}

TEST(GetSystemInfo, ReachesThePageInDeclaredKeyOrder) {
    const auto answer = call("get_system_info", Json::object());
    ASSERT_TRUE(answer && answer->ok());
    // Wrapping the answer must not sort it again: in sorted order "cpu_count" would lead the
    // record, "brand" would lead each processor and "transmitted" would end each network.
    const auto envelope = nlohmann::ordered_json::parse(installer::shell::envelope_text(*answer));
    EXPECT_EQ(keys_of(envelope["ok"]).front(), "hostname");
    EXPECT_EQ(keys_of(envelope["ok"]["cpus"][0]).front(), "name");
    EXPECT_EQ(keys_of(envelope["ok"]["networks"][0]).back(), "mac_address_str");
}

TEST(GetSystemInfo, DescribesThisMachine) {
    const auto info = system_info_answer();
    EXPECT_EQ(info["cpu_count"].get<std::size_t>(), info["cpus"].size());
    EXPECT_GT(info["cpus"].size(), 0u);
    for (const auto& cpu : info["cpus"]) {
        EXPECT_GE(cpu["cpu_usage"].get<double>(), 0.0);
        EXPECT_LE(cpu["cpu_usage"].get<double>(), 100.0);
    }
    EXPECT_GT(info["total_memory"].get<std::uint64_t>(), 0u);
    // Both sides are measured on the live machine, so only their relation can be checked, not
    // their values.
    EXPECT_LE(info["used_memory"].get<std::uint64_t>(), info["total_memory"].get<std::uint64_t>());
    EXPECT_LE(info["used_swap"].get<std::uint64_t>(), info["total_swap"].get<std::uint64_t>())
        << "total less free, 0 when there is no swap";

    struct utsname names {};
    ::uname(&names);
    EXPECT_EQ(info["kernel_version"], names.release);

    const auto& disks = info["disks"];
    EXPECT_TRUE(std::any_of(disks.begin(), disks.end(), [](const auto& d) { return d["mount_point"] == "/"; }));
    for (const auto& disk : disks) {
        EXPECT_NE(disk["file_system"], "proc");
        EXPECT_NE(disk["file_system"], "cgroup");
        EXPECT_LE(disk["available_space"].get<std::uint64_t>(), disk["total_space"].get<std::uint64_t>());
    }

    const auto& networks = info["networks"];
    const auto loopback =
        std::find_if(networks.begin(), networks.end(), [](const auto& n) { return n["interface_name"] == "lo"; });
    // This has to be an ASSERT, since the next line dereferences the iterator and must not be
    // reached when there is no loopback entry.
    ASSERT_NE(loopback, networks.end());
    EXPECT_EQ((*loopback)["mac_address_str"], "00:00:00:00:00:00");
    for (const auto& network : networks) {
        utils::MacAddress bytes{};
        // The size is asserted before the loop because reading past the end of a const JSON array
        // is undefined.
        ASSERT_EQ(network["mac_address"].size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) bytes[i] = network["mac_address"][i].get<std::uint8_t>();
        // Formatting the listed bytes again proves that the array and the text describe the same
        // address.
        EXPECT_EQ(network["mac_address_str"], utils::format_mac_address(bytes));
        EXPECT_LE(network["received"].get<std::uint64_t>(), network["total_received"].get<std::uint64_t>());
    }
}

// Mounts made in a private namespace: what is a volume and what is not.
TEST(GetSystemInfo, ListsRealVolumesOnly) {
    // Three mounts are made and only the first may be listed: a tmpfs on a folder with a blank in
    // its name, a second view of proc, and a tmpfs on /run. The first and the last have the same
    // file system type, so the type alone cannot decide what counts as a volume.
    TempDir dir;
    const auto volume = dir / "Apps folder";
    const auto kernel_view = dir / "proc-view";
    fs::create_directories(volume);
    fs::create_directories(kernel_view);
    const auto result = in_private_mount_namespace([&]() -> std::string {
        if (!mount_tmpfs(volume.string(), "size=64k")) return "mount failed";
        if (::mount("proc", kernel_view.c_str(), "proc", 0, nullptr) != 0) return "mount failed";
        if (!mount_tmpfs("/run", "size=64k")) return "mount failed";
        const auto answer = call("get_system_info", Json::object());
        if (!answer || !answer->ok()) return "call failed";
        Json found = Json::array();
        for (const auto& disk : answer->value()["disks"]) {
            // The machine's own disks differ from host to host, so only entries for the three
            // mounts made above are kept.
            const auto mount_point = disk["mount_point"].get<std::string>();
            if (mount_point.starts_with(dir.path().string()) || mount_point == "/run") found.push_back(disk);
        }
        return found.dump();
    });
    if (!result) GTEST_SKIP() << "no private mount namespace here";
    // A set-up message such as "mount failed" is not JSON, so parsing it throws and the test fails
    // here.
    const auto found = Json::parse(*result);
    ASSERT_EQ(found.size(), 1u) << *result;
    // The kernel's mount table writes a blank as \040, which has to be decoded before the path
    // matches the folder.
    EXPECT_EQ(found[0]["mount_point"], volume.string()) << "the blank, escaped by the kernel, is restored";
    EXPECT_EQ(found[0]["file_system"], "tmpfs");
    EXPECT_EQ(found[0]["name"], "tmpfs");
    // Sizes are in bytes: 64k is 64 * 1024 = 65536.
    EXPECT_EQ(found[0]["total_space"], 65536);
    EXPECT_EQ(found[0]["kind"], Json({{"Unknown", -1}}));
    EXPECT_EQ(found[0]["is_removable"], false);
}

// The disk check before installing asks afresh; the model cannot have
// changed since the first snapshot, the free space can.
TEST(GetSystemInfo, LaterSnapshotsKeepTheModelAndMeasureTheDisksAfresh) {
    TempDir dir;
    const auto volume = dir / "Applications";
    const auto bin = dir / "bin";
    fs::create_directories(volume);
    fs::create_directories(bin);
    link_shell_only(bin);
    const auto result = in_private_mount_namespace([&]() -> std::string {
        if (!mount_tmpfs(volume.string(), "size=1m")) return "mount failed";
        const PathOverride path(bin.string());
        // All three calls share this context, because the snapshots live in it. With the default
        // argument of `call`, every call would start with new ones and the model would be looked
        // up each time.
        const auto context = std::make_shared<TestContext>();
        std::string seen;
        const auto snapshot = [&] {
            const auto answer = call("get_system_info", Json::object(), context);
            if (!answer || !answer->ok()) return seen += "call failed\n";
            std::string free_space = "no volume";
            for (const auto& disk : answer->value()["disks"]) {
                if (disk["mount_point"] == volume.string()) free_space = disk["available_space"].dump();
            }
            // The fake profiler adds one line to this file per run, so the number of newlines
            // tells how often it was started; a file that does not exist yet counts as 0. The
            // temporary stream lives until the end of the full expression, which keeps its buffer
            // valid while the lines are counted.
            const auto profiled =
                std::count(std::istreambuf_iterator<char>(std::ifstream(dir / "profiled").rdbuf()), {}, '\n');
            return seen += answer->value()["name"].get<std::string>() + " " + free_space + " profiled " +
                           std::to_string(profiled) + "\n";
        };
        snapshot();  // no profiler yet: a model not found is looked for again
        // The script relies on `echo`, which is built into the shell, since PATH offers no other
        // programs. Its log goes next to the volume and not into it, so that logging cannot change
        // the free space being measured.
        std::ofstream(bin / "system_profiler") << "#!/bin/sh\necho run >>'" << (dir / "profiled").string()
                                               << "'\necho '      Model Identifier: MacBookPro18,3'\n";
        fs::permissions(bin / "system_profiler", fs::perms::owner_all);
        snapshot();
        // 256 KiB are 262144 bytes, so the free space falls from 1048576 to 786432. The stream is
        // a temporary and closes at the end of the statement, which writes everything out before
        // the next snapshot.
        std::ofstream(volume / "filler", std::ios::binary) << std::string(256 * 1024, 'x');
        snapshot();
        return seen;
    });
    if (!result) GTEST_SKIP() << "no private mount namespace here";
    // The profiler count stays at 1 on the last line although the free space has changed: the
    // found model was reused while the disks were read again.
    EXPECT_EQ(*result,
              "unknown 1048576 profiled 0\n"
              "MacBookPro18,3 1048576 profiled 1\n"
              "MacBookPro18,3 786432 profiled 1\n");
}

// One mount point that is not text rejects the whole call; the disk is not quietly left out of the
// list.
TEST(GetSystemInfo, RejectsWhenAMountPointIsNotUtf8) {
    TempDir dir;
    const auto volume = dir / "Caf\xe9";
    fs::create_directories(volume);
    const auto result = in_private_mount_namespace([&]() -> std::string {
        if (!mount_tmpfs(volume.string(), "size=64k")) return "mount failed";
        const auto answer = call("get_system_info", Json::object());
        if (!answer) return "unhandled";
        return (answer->ok() ? "resolved: " : "rejected: ") + answer->value().dump();
    });
    if (!result) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_TRUE(result->starts_with("rejected: ")) << *result;
    EXPECT_NE(result->find("path contains invalid UTF-8 characters"), std::string::npos) << *result;
}
