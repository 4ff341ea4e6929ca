/*
 * Checks what makes trust_release accept or refuse a release description: its signature, its
 * trusted comment, its version, and a floor below which no version is taken. Descriptions are
 * signed with minisign in a temporary folder and given to a context that stands for one run of the
 * installer. The floor comes from the policy's minimum, from a record in the data folder that
 * outlives a run, and from the newest signed release the context has seen. Tests therefore take a
 * fresh data folder to start clean, and share a folder or a context where the memory itself is
 * tested.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/file_digest.hpp"
#include "release_signing.hpp"
#include "temp_dir.hpp"

using namespace installer::testing;
namespace commands = installer::commands;
namespace fs = std::filesystem;

namespace {

// Only fills the digest field: no test here compares it with the contents of a file.
const std::string digest = "z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg==";

// The trust_release command as the page calls it; the rejection text, or
// nothing when the description was trusted.
std::optional<std::string> trust(const std::shared_ptr<TestContext>& context, const std::string& description,
                                 const std::optional<std::string>& signature) {
    Json args{{"description", description}};
    // Without a signature the argument is left out altogether instead of being sent empty, which
    // is the case refused as having no signature.
    if (signature) args["signature"] = *signature;
    const auto answer = call("trust_release", args, context);
    // A text of its own, so that an unhandled command matches neither an expected refusal nor the
    // empty result of an accepted release.
    if (!answer) return "trust_release was not handled";
    if (answer->ok()) return std::nullopt;
    return answer->failure_text();
}

// A context as in a new run of the installer, with `data` as the per-user data folder.
std::shared_ptr<TestContext> run_with_data(const fs::path& data, commands::TrustPolicy policy = test_policy()) {
    // Versions seen earlier in a run are remembered in the context, so a new one knows only what
    // the files in the data folder say.
    auto context = std::make_shared<TestContext>(policy);
    context->data = data;
    return context;
}

// Swaps the trusted comment and leaves the signature lines as they were, so the signature that
// covers the comment no longer fits it.
std::string with_trusted_comment(const std::string& signature, const std::string& comment) {
    // The leading line break matters: the first line of a signature file starts with "untrusted
    // comment: ", which contains the same words and would be found first.
    const std::string prefix = "\ntrusted comment: ";
    const auto start = signature.find(prefix) + prefix.size();
    return signature.substr(0, start) + comment + signature.substr(signature.find('\n', start));
}

}  // namespace

TEST(ReleaseSignature, OnlyADescriptionTheMakerSignedForThisProductIsTrusted) {
    TempDir dir;
    // This key is in no policy here, so whatever it signs comes from an unknown signer.
    run_ok("minisign", {"-G", "-W", "-p", (dir / "other.pub").string(), "-s", (dir / "other.key").string()});
    const std::string description = description_text("2.0.0", digest, 1234);
    const std::string good = sign_description(dir.path(), description);

    struct Case {
        const char* what;
        std::string description;
        std::optional<std::string> signature;
        std::optional<std::string> refusal;  // nothing: trusted
    };
    // Each case departs from an accepted release in one respect, so its refusal names the check
    // that caught it. Changing the size from 1234 to 99, for instance, is enough to break the
    // signature. The version that is none is properly signed: a good signature doesn't excuse it.
    const std::vector<Case> cases{
        {"prehashed signature", description, good, std::nullopt},
        {"legacy signature", description, sign_description(dir.path(), description, {.legacy = true}), std::nullopt},
        {"comment without product", description,
         sign_description(dir.path(), description, {.trusted_comment = "expires=9999-12-31T00:00:00Z"}), std::nullopt},
        {"the signing tool's own comment, without expiry", description,
         sign_description(dir.path(), description, {.trusted_comment = "timestamp:1797419125\tfile:latest-mac.yml"}),
         "release description has no expiry"},
        {"no signature", description, std::nullopt, "release description refused: it has no signature"},
        {"signature by an unknown key", description,
         sign_description(dir.path(), description, {.secret_key = dir / "other.key"}),
         "release description refused: the signature is by an unknown key"},
        {"signature of another file", description, sign_description(dir.path(), description_text("2.0.1", digest)),
         "release description refused: the signature does not match the file"},
        {"description edited after signing", description_text("2.0.0", digest, 99), good,
         "release description refused: the signature does not match the file"},
        {"trusted comment edited", description,
         with_trusted_comment(good, "expires=2199-01-01T00:00:00Z product=" + test_bundle_identifier),
         "release description refused: the trusted comment does not match its signature"},
        {"expired", description,
         sign_description(dir.path(), description, {.trusted_comment = "expires=2020-01-31T00:00:00Z"}),
         "release description expired"},
        {"another product", description,
         sign_description(dir.path(), description,
                          {.trusted_comment = "expires=2099-01-01T00:00:00Z product=com.example.other"}),
         "release description refused: it is signed for another product (com.example.other)"},
        {"a version that is none", description_text("2.1.0rc1", digest),
         sign_description(dir.path(), description_text("2.1.0rc1", digest)),
         "release description refused: version \"2.1.0rc1\" is not a version (N.N.N with an optional -prerelease)"},
        {"not a signature", description, "untrusted comment: x\nnot base64\n",
         "release description refused: the signature is not in the minisign format"},
    };
    for (const auto& c : cases) {
        // A new data folder for each case, so that a version recorded by an accepted one can't
        // decide the next.
        TempDir data;
        EXPECT_EQ(trust(run_with_data(data.path()), c.description, c.signature), c.refusal) << c.what;
    }
}

// Calls the comment check directly with a fixed time, so the results don't depend on the day the
// test runs and no signing is needed.
TEST(ReleaseSignature, TheTrustedCommentMustGiveOneExpiryAndMayNameThisProduct) {
    using namespace std::chrono;
    // 05:00 UTC. An expiry at exactly this moment counts as past. Offsets are applied before
    // comparing: 04:30 at -01:00 is 05:30 UTC and still ahead, while 05:30 at +01:00 is 04:30 UTC
    // and over.
    const auto now = sys_days(year(2026) / 12 / 18) + hours(5);
    const std::string product = "com.marlow.sonara.installer";
    const std::string refused = "release description refused: ";
    const std::string no_expiry = "release description has no expiry";
    const std::string expired = "release description expired";
    // The refusal quotes the value as written, so an empty expiry shows up as an empty pair of
    // quotes.
    const auto not_a_time = [&](const std::string& value) {
        return refused + "its expiry \"" + value + "\" is not an RFC 3339 time";
    };
    struct Case {
        std::string comment;
        std::optional<std::string> refusal;  // nothing: the comment holds
    };
    // Fields are separated by a space or a tab, may come in either order, and their names are
    // case-sensitive. Without an expires= field the answer is that there is no expiry, whatever
    // else the comment holds. Once there is one, a stray word or a field of another name is
    // refused by quoting it. A product left empty counts as another product, not as a missing one.
    const std::vector<Case> cases{
        {"expires=2027-01-31T00:00:00Z product=" + product, std::nullopt},
        {"product=" + product + "\texpires=2027-01-31T00:00:00Z", std::nullopt},
        {"expires=2027-01-31T00:00:00Z", std::nullopt},
        {"expires=2027-01-31T00:00:00.250Z", std::nullopt},
        {"expires=2026-12-18T04:30:00-01:00", std::nullopt},
        // Far ends of the range: no overflow turns them into the past.
        {"expires=2300-01-01T00:00:00Z", std::nullopt},
        {"expires=9999-12-31T00:00:00Z", std::nullopt},
        {"expires=2026-12-18T05:00:00Z", expired},
        {"expires=2026-12-18T05:30:00+01:00", expired},
        {"expires=1969-12-31T23:59:59Z", expired},
        {"expires=0000-01-01T00:00:00Z", expired},
        {"", no_expiry},
        {"timestamp:1797419125\tfile:latest-mac.yml", no_expiry},
        {"product=" + product, no_expiry},
        {"Expires=2027-01-31T00:00:00Z", no_expiry},
        {"expires =2027-01-31T00:00:00Z", no_expiry},
        {"expires:2027-01-31T00:00:00Z", no_expiry},
        {"expires=2027-01-31T00:00:00Z expires=2020-01-01T00:00:00Z",
         refused + "its trusted comment gives expires= more than once"},
        {"expires=2027-01-31T00:00:00Z product=" + product + " product=" + product,
         refused + "its trusted comment gives product= more than once"},
        {"expires=2027-01-31T00:00:00Z PRODUCT=com.example.other",
         refused + "its trusted comment has \"PRODUCT=com.example.other\", which is not expires= or product="},
        {"expires=2027-01-31T00:00:00Z nightly",
         refused + "its trusted comment has \"nightly\", which is not expires= or product="},
        {"expires=2027-01-31T00:00:00Z product=com.example.other",
         refused + "it is signed for another product (com.example.other)"},
        {"expires=2027-01-31T00:00:00Z product=", refused + "it is signed for another product ()"},
        {"expires=never", not_a_time("never")},
        {"expires=", not_a_time("")},
        {"expires=2027-02-30T00:00:00Z", not_a_time("2027-02-30T00:00:00Z")},
        {"expires=2027-01-31T24:00:00Z", not_a_time("2027-01-31T24:00:00Z")},
        {"expires=2027-01-31", not_a_time("2027-01-31")},
        {"expires=2027-01-31T00:00:00", not_a_time("2027-01-31T00:00:00")},
        {"expires=2027-01-31T00:00:00.Z", not_a_time("2027-01-31T00:00:00.Z")},
        {"expires=2027-01-31T00:00:00+1:00", not_a_time("2027-01-31T00:00:00+1:00")},
        {"expires=+027-01-31T00:00:00Z", not_a_time("+027-01-31T00:00:00Z")},
        {"expires=10000-01-01T00:00:00Z", not_a_time("10000-01-01T00:00:00Z")},
    };
    for (const auto& c : cases) {
        const auto holds = commands::check_trusted_comment(c.comment, product, now);
        // Turns the result into an optional text, so one comparison covers both a comment that
        // holds and the exact words of a refusal.
        EXPECT_EQ(holds ? std::nullopt : std::optional(holds.failure().text), c.refusal) << c.comment;
    }
}

TEST(ReleaseSignature, TheTrustedFieldsAreAnsweredAsSigned) {
    TempDir dir, data;
    // Mixes quoted and bare values, a comment line and a nested list. The answer has to carry the
    // values without their quotes, and the url in the list must not be taken for the package's
    // path.
    const std::string description =
        "# made by the release script\nversion: '2.1.0'\npath: \"pkg/Marlow Sonara.zip\"\n"
        "sha512: " +
        digest + "\nsize: 4096\nfiles:\n  - url: elsewhere.zip\n";
    auto context = run_with_data(data.path());
    const auto answer =
        call("trust_release", {{"description", description}, {"signature", sign_description(dir.path(), description)}},
             context);
    ASSERT_TRUE(answer && answer->ok()) << answer->value();
    // Compares the whole object, so an extra field in the answer fails the test as well as a wrong
    // one.
    EXPECT_EQ(answer->value(),
              (Json{{"version", "2.1.0"}, {"path", "pkg/Marlow Sonara.zip"}, {"sha512", digest}, {"size", 4096}}));
}

// Runs the real release script and passes its files on unchanged, so the script and the installer
// can't drift apart in format, signature or trusted comment without failing here.
TEST(ReleaseSignature, WhatTheMakersReleaseScriptPublishesIsTrustedAsIs) {
    TempDir dir, data;
    write_text(dir / "Marlow Sonara 2.0.zip", "the package");
    // The script's reader is the one this build made, not one it would build for itself.
    setenv("RELEASE_FACTS_TOOL", RELEASE_FACTS_TOOL, 1);
    // The script leaves latest-mac.yml and its .minisig beside the package, where they are read
    // back below. The key has to be the one whose public half is in test_policy().
    run_ok(std::string(SOURCE_DIR) + "/scripts/sign-release.sh",
           {"--package", (dir / "Marlow Sonara 2.0.zip").string(), "--version", "2.0.0", "--key",
            (test_release_key / "test.key").string(), "--config", std::string(SOURCE_DIR) + "/config/loopback.json"});
    auto context = run_with_data(data.path());
    const auto answer = call(
        "trust_release",
        {{"description", file_text(dir / "latest-mac.yml")}, {"signature", file_text(dir / "latest-mac.yml.minisig")}},
        context);
    ASSERT_TRUE(answer && answer->ok()) << answer->value();
    // The size is that of the text "the package", which is 11 bytes long. The spaces in the file
    // name have to survive into the path.
    EXPECT_EQ(answer->value(),
              (Json{{"version", "2.0.0"},
                    {"path", "Marlow Sonara 2.0.zip"},
                    {"sha512", *installer::platform::sha512_base64_of_file(dir / "Marlow Sonara 2.0.zip")},
                    {"size", 11}}));
}

TEST(ReleaseSignature, AnyOfSeveralKeysMaySignWhileTheKeyIsReplaced) {
    TempDir dir, data;
    run_ok("minisign", {"-G", "-W", "-p", (dir / "new.pub").string(), "-s", (dir / "new.key").string()});
    auto policy = test_policy();
    // Added beside the test key, not in its place: during a change of keys, releases signed with
    // either have to be accepted.
    policy.public_keys.push_back(public_key_line(dir / "new.pub"));
    const std::string description = description_text("2.0.0", digest);
    // Both rounds share a data folder, so the second finds 2.0.0 already recorded. It passes
    // because only an older version is refused, not an equal one.
    for (const auto& key : {test_release_key / "test.key", dir / "new.key"}) {
        EXPECT_EQ(trust(run_with_data(data.path(), policy), description,
                        sign_description(dir.path(), description, {.secret_key = key})),
                  std::nullopt)
            << key;
    }
}

// The calls build on one another: each run starts with the record the runs before it left, so
// their order is part of the test.
TEST(ReleaseSignature, NoReleaseOlderThanTheFloorIsTrusted) {
    TempDir dir, data;
    auto policy = test_policy();
    policy.minimum_version = "1.5.0";
    // The installer's own data folder; the shared one above it is not read.
    const fs::path own = data / "marlow-sonara-installer";
    const fs::path record = own / "highest-trusted-release";
    // A decoy one folder up, with a version so high that reading it would refuse each release
    // below.
    write_text(data / "highest-trusted-release", "99.0.0\n");
    // Signs the version and offers it to a new context. Only the data folder links one call to the
    // next, so a refusal for an earlier version must come from the record.
    const auto in_new_run = [&](const std::string& version) {
        const std::string description = description_text(version, digest);
        return trust(run_with_data(data.path(), policy), description, sign_description(dir.path(), description));
    };
    const std::string refused = "release description refused: version ";
    EXPECT_EQ(in_new_run("1.4.9"), refused + "1.4.9 is older than 1.5.0, the oldest this installer takes");
    // A refused release must not leave a record behind, or it would set the floor for later ones.
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(in_new_run("1.9.0"), std::nullopt);
    EXPECT_EQ(file_text(record), "1.9.0\n");
    // Compared as text, "1.10.0" would come before "1.9.0" and be refused.
    EXPECT_EQ(in_new_run("1.10.0"), std::nullopt) << "versions compare as numbers";
    EXPECT_EQ(in_new_run("1.10.0+rebuilt"), std::nullopt) << "the same release again";
    EXPECT_EQ(in_new_run("1.9.0"), refused + "1.9.0 is older than 1.10.0, which this installer already trusted");
    // A prerelease is older than the release it leads up to, so it falls below the recorded
    // 1.10.0.
    EXPECT_EQ(in_new_run("1.10.0-rc.1"),
              refused + "1.10.0-rc.1 is older than 1.10.0, which this installer already trusted");
    // The record moved up from 1.9.0 and then stayed: neither the rebuilt release, which ranks as
    // equal, nor the two refused ones changed it.
    EXPECT_EQ(file_text(record), "1.10.0\n");
    EXPECT_EQ(file_text(data / "highest-trusted-release"), "99.0.0\n") << "another program's file is left alone";

    // A record that is not a version decides nothing in its favour: every
    // release is refused until it is removed.
    write_text(record, "zzz\n");
    // 3.0.0 is above both the minimum and the last version trusted, so the unusable record is the
    // only reason left to refuse it.
    EXPECT_EQ(in_new_run("3.0.0"), "release description refused: the record of the highest release trusted (" +
                                       record.string() +
                                       ") does not hold a version; remove it to trust releases again");
}

TEST(ReleaseSignature, AFloorThatCannotBeKeptRefusesAndTheRunRemembersIt) {
    TempDir dir, data;
    const fs::path own = data / "marlow-sonara-installer";
    const fs::path record = own / "highest-trusted-release";
    const auto signed_release = [&](const std::string& version) {
        const std::string description = description_text(version, digest);
        return std::pair{description, sign_description(dir.path(), description)};
    };
    // Both are signed before the first trust call, so what follows depends only on the order in
    // which they are offered.
    const auto [older, older_signature] = signed_release("1.0.0");
    const auto [newer, newer_signature] = signed_release("2.0.0");

    // The record's name taken by a folder: it can be neither read nor replaced.
    fs::create_directories(record);
    EXPECT_EQ(trust(run_with_data(data.path()), newer, newer_signature),
              "release description refused: the record of the highest release trusted (" + record.string() +
                  ") cannot be read: Is a directory (os error 21)");
    // Clears the folder away so that the next failure comes from writing the record and not from
    // reading it.
    fs::remove(record);

    // The record cannot be written (the name it is written under first is a
    // folder): refused, and the run still remembers the newer release.
    const fs::path fresh = own / "highest-trusted-release.new";
    fs::create_directories(fresh);
    // One context is kept for the calls that follow, unlike the new ones elsewhere in this test,
    // because what it remembers between calls is being tested.
    auto run = run_with_data(data.path());
    EXPECT_EQ(trust(run, newer, newer_signature),
              "release description refused: the record of the highest release trusted (" + record.string() +
                  ") cannot be written: Is a directory (os error 21)");
    fs::remove(fresh);
    // 2.0.0 was refused above and no record was written, yet its signature was good, so it already
    // counts as the floor for this run. The obstacle is gone by now, which leaves the context's
    // memory as the only ground for refusing 1.0.0.
    EXPECT_EQ(
        trust(run, older, older_signature),
        "release description refused: version 1.0.0 is older than 2.0.0, a signed release already seen in this run");
    // The release refused for want of a record can be offered again in the same run: it equals the
    // remembered version, and the record can now be written.
    EXPECT_EQ(trust(run, newer, newer_signature), std::nullopt);
    // The record lost during the run: the run's own floor still holds.
    fs::remove(record);
    EXPECT_EQ(
        trust(run, older, older_signature),
        "release description refused: version 1.0.0 is older than 2.0.0, a signed release already seen in this run");

    // Nowhere to keep a record at all.
    EXPECT_EQ(trust(std::make_shared<TestContext>(test_policy()), newer, newer_signature),
              "release description refused: there is no data folder to record the highest release trusted in");
    // The release and its signature are good and the data folder is usable, so the minimum alone
    // is at fault. A minimum that can't be read as a version refuses the release instead of being
    // skipped.
    auto unusable = test_policy();
    unusable.minimum_version = "v1";
    EXPECT_EQ(trust(run_with_data(data.path(), unusable), newer, newer_signature),
              "release description refused: the build's minimum release is not usable: version \"v1\" is not a version "
              "(N.N.N with an optional -prerelease)");
}

TEST(ReleaseSignature, WithoutKeysNothingIsCheckedOrRefused) {
    // Made without a policy and without a data folder. A context with keys would refuse for lack
    // of that folder, so acceptance here also shows that no floor is kept.
    auto context = std::make_shared<TestContext>();
    // Read, and taken without a signature even though its version is no version the floor could order.
    EXPECT_EQ(trust(context, description_text("2.1.0rc1", digest), std::nullopt), std::nullopt);
    // A description has just been read, yet neither the package's URL nor its digest is held to
    // it: without keys, both checks let any value through.
    EXPECT_TRUE(context->trust.check_package_url("http://anywhere/x.zip", std::vector<std::string>{"http://anywhere"}));
    EXPECT_TRUE(context->trust.check_digest("anything"));
}
