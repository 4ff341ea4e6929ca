#include <gtest/gtest.h>

#include "platform/file_digest.hpp"
#include "release_signing.hpp"
#include "temp_dir.hpp"

using namespace installer::testing;
namespace commands = installer::commands;
namespace fs = std::filesystem;

namespace {

const std::string digest = "z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg==";

// The trust_release command as the page calls it; the rejection text, or
// nothing when the description was trusted.
std::optional<std::string> trust(const std::shared_ptr<TestContext>& context, const std::string& description,
                                 const std::optional<std::string>& signature) {
    Json args{{"description", description}};
    if (signature) args["signature"] = *signature;
    const auto answer = call("trust_release", args, context);
    if (!answer) return "trust_release was not handled";
    if (answer->ok()) return std::nullopt;
    return answer->value().get<std::string>();
}

std::string with_trusted_comment(const std::string& signature, const std::string& comment) {
    const std::string prefix = "\ntrusted comment: ";
    const auto start = signature.find(prefix) + prefix.size();
    return signature.substr(0, start) + comment + signature.substr(signature.find('\n', start));
}

}  // namespace

TEST(ReleaseSignature, OnlyADescriptionTheMakerSignedForThisProductIsTrusted) {
    TempDir dir;
    run_ok("minisign", {"-G", "-W", "-p", (dir / "other.pub").string(), "-s", (dir / "other.key").string()});
    const std::string description = description_text("2.0.0", digest, 1234);
    const std::string good = sign_description(dir.path(), description);

    struct Case {
        const char* what;
        std::string description;
        std::optional<std::string> signature;
        std::optional<std::string> refusal;  // nothing: trusted
    };
    const std::vector<Case> cases{
        {"prehashed signature", description, good, std::nullopt},
        {"legacy signature", description, sign_description(dir.path(), description, {.legacy = true}), std::nullopt},
        {"comment without product or expiry", description,
         sign_description(dir.path(), description, {.trusted_comment = "timestamp:1797419125\tfile:latest-mac.yml"}),
         std::nullopt},
        {"no signature", description, std::nullopt, "release description refused: it has no signature"},
        {"signature by an unknown key", description,
         sign_description(dir.path(), description, {.secret_key = dir / "other.key"}),
         "release description refused: the signature is by an unknown key"},
        {"signature of another file", description,
         sign_description(dir.path(), description_text("2.0.1", digest)),
         "release description refused: the signature does not match the file"},
        {"description edited after signing", description_text("2.0.0", digest, 99), good,
         "release description refused: the signature does not match the file"},
        {"trusted comment edited", description,
         with_trusted_comment(good, "expires=2199-01-01T00:00:00Z product=" + test_bundle_identifier),
         "release description refused: the trusted comment does not match its signature"},
        {"expired", description,
         sign_description(dir.path(), description, {.trusted_comment = "expires=2020-01-31T00:00:00Z"}),
         "release description expired"},
        {"expiry that is no time", description,
         sign_description(dir.path(), description, {.trusted_comment = "expires=2027-02-30T00:00:00Z"}),
         "release description refused: its expiry \"2027-02-30T00:00:00Z\" is not a UTC time"},
        {"another product", description,
         sign_description(dir.path(), description, {.trusted_comment = "product=com.example.other"}),
         "release description refused: it is signed for another product (com.example.other)"},
        {"not a signature", description, "untrusted comment: x\nnot base64\n",
         "release description refused: the signature is not in the minisign format"},
    };
    for (const auto& c : cases) {
        TempDir data;
        auto context = std::make_shared<TestContext>(test_policy());
        context->data = data.path();
        EXPECT_EQ(trust(context, c.description, c.signature), c.refusal) << c.what;
    }
}

TEST(ReleaseSignature, TheTrustedFieldsAreAnsweredAsSigned) {
    TempDir dir;
    const std::string description = "# made by the release script\nversion: '2.1.0'\npath: \"pkg/Marlow Sonara.zip\"\n"
                                    "sha512: " + digest + "\nsize: 4096\nfiles:\n  - url: elsewhere.zip\n";
    auto context = std::make_shared<TestContext>(test_policy());
    const auto answer = call("trust_release", {{"description", description},
                                                {"signature", sign_description(dir.path(), description)}},
                             context);
    ASSERT_TRUE(answer && answer->ok()) << answer->value();
    EXPECT_EQ(answer->value(),
              (Json{{"version", "2.1.0"}, {"path", "pkg/Marlow Sonara.zip"}, {"sha512", digest}, {"size", 4096}}));
}

TEST(ReleaseSignature, WhatTheMakersReleaseScriptPublishesIsTrustedAsIs) {
    TempDir dir;
    write_text(dir / "Marlow Sonara 2.0.zip", "the package");
    run_ok(std::string(SOURCE_DIR) + "/scripts/sign-release.sh",
           {"--package", (dir / "Marlow Sonara 2.0.zip").string(), "--version", "2.0.0", "--key",
            (test_release_key / "test.key").string()});
    auto context = std::make_shared<TestContext>(test_policy());
    const auto answer = call("trust_release", {{"description", file_text(dir / "latest-mac.yml")},
                                                {"signature", file_text(dir / "latest-mac.yml.minisig")}},
                             context);
    ASSERT_TRUE(answer && answer->ok()) << answer->value();
    EXPECT_EQ(answer->value(), (Json{{"version", "2.0.0"},
                                     {"path", "Marlow Sonara 2.0.zip"},
                                     {"sha512", *installer::platform::sha512_base64_of_file(dir / "Marlow Sonara 2.0.zip")},
                                     {"size", 11}}));
}

TEST(ReleaseSignature, AnyOfSeveralKeysMaySignWhileTheKeyIsReplaced) {
    TempDir dir;
    run_ok("minisign", {"-G", "-W", "-p", (dir / "new.pub").string(), "-s", (dir / "new.key").string()});
    auto policy = test_policy();
    policy.public_keys.push_back(public_key_line(dir / "new.pub"));
    const std::string description = description_text("2.0.0", digest);
    for (const auto& key : {test_release_key / "test.key", dir / "new.key"}) {
        auto context = std::make_shared<TestContext>(policy);
        EXPECT_EQ(trust(context, description, sign_description(dir.path(), description, {.secret_key = key})),
                  std::nullopt)
            << key;
    }
}

TEST(ReleaseSignature, AnOlderReleaseThanOnceTrustedOnThisMachineIsRefused) {
    TempDir dir, data;
    const auto signed_release = [&](const std::string& version) {
        const std::string description = description_text(version, digest);
        return std::pair{description, sign_description(dir.path(), description)};
    };
    // Each run of the installer is a new process: a new context on the same data folder.
    const auto trust_in_new_run = [&](const std::string& version) {
        auto context = std::make_shared<TestContext>(test_policy());
        context->data = data.path();
        const auto [description, signature] = signed_release(version);
        return trust(context, description, signature);
    };
    EXPECT_EQ(trust_in_new_run("1.9.0"), std::nullopt);
    EXPECT_EQ(trust_in_new_run("1.10.0"), std::nullopt) << "versions compare as numbers";
    EXPECT_EQ(trust_in_new_run("1.10.0"), std::nullopt) << "the same release again";
    EXPECT_EQ(trust_in_new_run("1.9.0"),
              "release description refused: version 1.9.0 is older than 1.10.0, which this installer already trusted");
    EXPECT_EQ(trust_in_new_run("1.10.0-beta"), "release description refused: version 1.10.0-beta is older than "
                                                "1.10.0, which this installer already trusted");
    EXPECT_EQ(file_text(data / std::string(commands::highest_trusted_version_file)), "1.10.0\n");
}

TEST(ReleaseSignature, WithoutKeysNothingIsCheckedOrRefused) {
    auto context = std::make_shared<TestContext>();
    EXPECT_EQ(trust(context, "not even YAML", std::nullopt), std::nullopt);
    EXPECT_TRUE(context->trust.check_package_url("http://anywhere/x.zip"));
    EXPECT_TRUE(context->trust.check_digest("anything"));
}

TEST(ReleaseSignature, VersionsOrderAsReleasesDo) {
    struct Case {
        const char* left;
        const char* right;
        int order;
    };
    const std::vector<Case> cases{
        {"1.2.3", "1.2.3", 0}, {"1.2", "1.2.0", 0},       {"1.9.0", "1.10.0", -1}, {"2.0.0", "1.99.99", 1},
        {"2.0.0-beta", "2.0.0", -1}, {"2.0.0-beta.2", "2.0.0-beta.10", -1}, {"2.0.0+build7", "2.0.0", 0},
    };
    for (const auto& c : cases) {
        const int order = commands::compare_versions(c.left, c.right);
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.left << " vs " << c.right;
    }
}
