// The release-facts tool the maker's release scripts ask, run as they run it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "platform/process_runner.hpp"
#include "release_signing.hpp"
#include "temp_dir.hpp"

using namespace installer::testing;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// What one run of the tool left behind. A status of -1 means there was no exit code to read, and
// it can't be mistaken for the 0, 1 or 2 the tests expect.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Only a tool that could not be run counts as a test failure here. A nonzero exit is handed back,
// because many cases expect one.
ToolRun release_facts(const std::vector<std::string>& arguments) {
    const auto run = installer::platform::run_captured({RELEASE_FACTS_TOOL, arguments, {}});
    if (!run) {
        ADD_FAILURE() << run.failure().text;
        return {};
    }
    return {run->status.code.value_or(-1), run->standard_output, run->standard_error};
}

// A settings file trusting `public_keys` for `product`, as a maker writes one.
fs::path settings_file(const fs::path& folder, const std::vector<std::string>& public_keys,
                       const std::string& product = test_bundle_identifier) {
    // The name is fixed, so a second settings file in the same folder would replace the first. A
    // test that needs two gives each its own folder.
    const auto file = folder / "settings.json";
    write_text(file, Json{{"bundle_identifier", product}, {"release_public_keys", public_keys}}.dump());
    return file;
}

// The key id minisign itself gives the test key, in its public key file's comment.
std::string test_key_id() {
    const std::string text = file_text(test_release_key / "test.pub");
    const std::string marker = "minisign public key ";
    // The id is the 16 hexadecimal digits right after the marker, which write out a 64-bit number.
    return text.substr(text.find(marker) + marker.size(), 16);
}

}  // namespace

// Fixes the contract of "describe" for scripts: exit 0 with one line of JSON on standard output,
// exit 1 with the reason on standard error, and exit 2 when the argument is missing.
TEST(ReleaseFacts, DescribesWhatTheInstallerReadsAndRefusesInItsWords) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string description;
        int status;
        std::string answer;  // the JSON printed, or the refusal on standard error
    };
    const std::vector<Case> cases{
        {"as the release script writes it", "version: '2.1.0'\npath: 'Marlow Sonara.zip'\nsha512: abc==\nsize: 12\n", 0,
         R"({"version":"2.1.0","path":"Marlow Sonara.zip","sha512":"abc==","size":12})"},
        {"with comments, nested entries and no size",
         "# made by hand\nversion: 2.1.0 # final\nfiles:\n  - url: other.zip\npath: \"pkg/a b.zip\"\nsha512: abc==\n",
         0, R"({"version":"2.1.0","path":"pkg/a b.zip","sha512":"abc=="})"},
        {"without a digest", "version: 2.1.0\npath: a.zip\n", 1, "invalid latest-mac.yml: no sha512\n"},
        {"with a version naming a folder", "version: ../2\npath: a.zip\nsha512: abc==\n", 1,
         "invalid latest-mac.yml: version \"../2\" is not usable in a file name\n"},
        {"with a size that is no number", "version: 2\npath: a.zip\nsha512: abc==\nsize: 12kB\n", 1,
         "invalid latest-mac.yml: size is not a whole number of bytes\n"},
        {"with a field twice", "version: 2\nversion: 3\npath: a.zip\nsha512: abc==\n", 1,
         "invalid latest-mac.yml: it gives version twice\n"},
    };
    for (const auto& c : cases) {
        write_text(dir / "latest-mac.yml", c.description);
        const auto run = release_facts({"describe", (dir / "latest-mac.yml").string()});
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        // A case holds the JSON without its line end, so one is added for a success. The refusal
        // texts already carry theirs.
        EXPECT_EQ(c.status == 0 ? run.out : run.err, c.status == 0 ? c.answer + "\n" : c.answer) << c.what;
    }
    EXPECT_EQ(release_facts({"describe", (dir / "missing.yml").string()}).status, 1);
    EXPECT_EQ(release_facts({"describe"}).status, 2);
}

// The order is printed as -1, 0 or 1 and the exit status stays 0 for each of them, so a script has
// to read the output. Status 1 means that an argument is not a version.
TEST(ReleaseFacts, OrdersVersionsAsTheInstallerDoes) {
    struct Case {
        const char* left;
        const char* right;
        const char* order;
    };
    // Missing parts count as zero, numeric prerelease parts compare as numbers (10 is above 2),
    // and what follows "+" is ignored. The last pair sits at the top of the unsigned 64-bit range,
    // where doubles would make both numbers equal.
    for (const auto& c : std::vector<Case>{{"1.0", "1.0.0", "0"},
                                           {"2.0.0-rc.1", "2.0.0", "-1"},
                                           {"2.0.0-rc.10", "2.0.0-rc.2", "1"},
                                           {"10.0", "9.9.9", "1"},
                                           {"1.0.0+5", "1.0.0+6", "0"},
                                           {"18446744073709551615", "18446744073709551614", "1"}}) {
        const auto run = release_facts({"compare", c.left, c.right});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, std::string(c.order) + "\n") << c.left << " <=> " << c.right;
    }
    const auto not_a_version = release_facts({"compare", "2.1.0", "v2"});
    EXPECT_EQ(not_a_version.status, 1);
    EXPECT_EQ(not_a_version.err, "version \"v2\" is not a version (N.N.N with an optional -prerelease)\n");
    EXPECT_EQ(release_facts({"check-version", "2.1.0-beta.1"}).status, 0);
    // A leading zero, a number one above the largest unsigned 64-bit value, and a prerelease
    // without its hyphen.
    for (const char* refused : {"01.0", "18446744073709551616", "2.1.0rc1"}) {
        EXPECT_EQ(release_facts({"check-version", refused}).status, 1) << refused;
    }
}

// The "signature" command exits with 0 even for a signature that doesn't hold: problems are
// reported as JSON fields, which are null when there is nothing to report.
TEST(ReleaseFacts, ReadsTheSignatureAsInstallersBuiltWithTheSettingsDo) {
    TempDir dir, other;
    const std::string description = description_text("2.1.0", "abc==", 12);
    const auto trusting = settings_file(dir.path(), {public_key_line(test_release_key / "test.pub")});
    // The -W option makes a key without a password, so minisign doesn't stop to ask for one.
    run_ok("minisign", {"-G", "-W", "-p", (other / "other.pub").string(), "-s", (other / "other.key").string()});
    const auto stranger = settings_file(other.path(), {public_key_line(other / "other.pub")});
    // Reads the description and its signature from disk on each call, so a step below changes the
    // files first and then asks again.
    const auto signature = [&](const fs::path& settings) {
        const auto run = release_facts({"signature", (dir / "latest-mac.yml").string(),
                                        (dir / "latest-mac.yml.minisig").string(), settings.string()});
        EXPECT_EQ(run.status, 0) << run.err;
        // After a failure, already recorded above, the callers get a null Json. Indexing that
        // yields null instead of throwing, so the test runs on.
        return run.status == 0 ? Json::parse(run.out) : Json();
    };

    // The returned signature isn't needed here: the call also leaves latest-mac.yml and its
    // .minisig in the folder, where the lambda looks for them.
    sign_description(dir.path(), description);
    auto facts = signature(trusting);
    EXPECT_EQ(facts["key_id"], test_key_id());
    EXPECT_EQ(facts["trusted"], true);
    EXPECT_EQ(facts["signature_problem"], nullptr);
    EXPECT_EQ(facts["expires"], "2099-01-01T00:00:00Z");
    // The same moment as the text above, in seconds since 1970.
    EXPECT_EQ(facts["expires_at"], 4070908800);
    EXPECT_EQ(facts["product"], test_bundle_identifier);
    EXPECT_EQ(facts["comment_problem"], nullptr);

    // The files are unchanged and only the settings differ. The key id is read from the signature,
    // so it is still known when the key is not trusted.
    facts = signature(stranger);
    EXPECT_EQ(facts["key_id"], test_key_id());
    EXPECT_EQ(facts["trusted"], false);
    EXPECT_EQ(facts["trusted_key_ids"].size(), 1u);
    EXPECT_EQ(facts["signature_problem"], "the signature is by an unknown key");

    struct Case {
        const char* what;
        std::string comment;
        std::string problem;
    };
    for (const auto& c : std::vector<Case>{
             {"an expired one", "expires=2020-01-01T00:00:00Z product=" + test_bundle_identifier,
              "release description expired"},
             {"one for another product", "expires=2099-01-01T00:00:00Z product=com.other",
              "release description refused: it is signed for another product (com.other)"},
             {"one without an expiry", "product=" + test_bundle_identifier, "release description has no expiry"},
         }) {
        // Signed afresh with the trusted key each time, so the signature holds and only the
        // comment can be at fault.
        sign_description(dir.path(), description, {.trusted_comment = c.comment});
        EXPECT_EQ(signature(trusting)["comment_problem"], c.problem) << c.what;
    }

    // Restores a good pair before the description alone is replaced. The signature is then still
    // the one for 2.1.0 while the file says 2.1.1.
    sign_description(dir.path(), description);
    write_text(dir / "latest-mac.yml", description_text("2.1.1", "abc==", 12));
    EXPECT_EQ(signature(trusting)["signature_problem"], "the signature does not match the file");
    write_text(dir / "latest-mac.yml.minisig", "not a signature\n");
    facts = signature(trusting);
    EXPECT_EQ(facts["key_id"], nullptr);
    EXPECT_EQ(facts["signature_problem"], "the signature is not in the minisign format");
}
