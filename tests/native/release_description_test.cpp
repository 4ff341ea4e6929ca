/*
 * Sends release descriptions through the trust_release command and compares the whole JSON answer,
 * first in a context without keys and then in one with a test policy. answer_to reduces every
 * outcome to one value, either the fields or a {kind: text} pair, and rejected builds the pair
 * expected for an unreadable description. Both the kind and the exact wording of a refusal are
 * therefore part of what is checked.
 */
#include <gtest/gtest.h>

#include "release_signing.hpp"
#include "temp_dir.hpp"

using namespace installer::testing;

namespace {

const std::string digest = "z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg==";

// The fields trust_release answers, or its rejection as {kind: text}.
Json answer_to(const std::shared_ptr<TestContext>& context, const Json& args) {
    const auto answer = call("trust_release", args, context);
    // A plain string equals none of the expected objects, so an unhandled command shows up as a
    // readable mismatch and not as a null access.
    if (!answer) return "trust_release was not handled";
    return answer->ok() ? answer->value() : Json{{answer->failure_kind(), answer->failure_text()}};
}

Json rejected(const std::string& reason) { return Json{{"unreadable", "invalid latest-mac.yml: " + reason}}; }

}  // namespace

// A build without keys: the same command reads the description and answers
// it unsigned.
TEST(ReleaseDescription, TheFieldsThePageUsesAreReadOrTheDescriptionIsRefused) {
    // Under 500 bytes: nine levels of nine aliases each, 387 million leaves once written out.
    std::string nested_aliases = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
    // The first pass writes "b: &b [*a,*a,...]" with nine aliases, and each later level names the
    // one before. Nine leaves in a, times nine for each of the eight levels b to i, make 9^9 =
    // 387,420,489.
    for (char level = 'b'; level <= 'i'; ++level) {
        nested_aliases += std::string(1, level) + ": &" + level + " [";
        // level - 1 is an int, so the cast is needed to append the letter before it.
        for (int at = 0; at < 9; ++at) nested_aliases += std::string(at ? "," : "") + "*" + char(level - 1);
        nested_aliases += "]\n";
    }
    // The keys that count come after the nested lines, so the reader has to get past all of them
    // to answer.
    nested_aliases += "version: 9.9.9\npath: a.zip\nsha512: s\n";

    // Shared by the rows that differ only in form, such as CRLF lines or unread keys, and must
    // give the same answer.
    const Json plain{{"version", "1.2.3"}, {"path", "pkg/a.zip"}, {"sha512", "abc=="}};
    struct Case {
        const char* what;
        std::string description;
        Json answer;
    };
    const std::vector<Case> cases{
        {"as the maker's release script writes it",
         "# made by the release script\nversion: '2.1.0'\npath: \"pkg/Marlow Sonara.zip\" # the package\nsha512: " +
             digest +
             "\nsize: 4096\nfiles:\n  - url: elsewhere.zip\n    size: 1\nreleaseDate: '2026-12-01T10:00:00.000Z'\n",
         {{"version", "2.1.0"}, {"path", "pkg/Marlow Sonara.zip"}, {"sha512", digest}, {"size", 4096}}},
        {"no size", "version: 1.2.3\npath: pkg/a.zip\nsha512: abc==\n", plain},
        {"a version YAML reads as a number stays its text",
         "version: 1.10\npath: a.zip\nsha512: s\n",
         {{"version", "1.10"}, {"path", "a.zip"}, {"sha512", "s"}}},
        {"document markers, a byte-order mark and CRLF lines",
         "\xEF\xBB\xBF---\r\nversion: 1.2.3\r\npath: pkg/a.zip\r\n\r\nsha512: abc==\r\n...\r\n", plain},
        {"aliases in keys the installer does not read",
         "files:\n  - &pkg {url: a.zip}\npath: pkg/a.zip\nsha512: abc==\nversion: 1.2.3\nlatest: *pkg\n", plain},
        {"nested aliases are never expanded",
         nested_aliases,
         {{"version", "9.9.9"}, {"path", "a.zip"}, {"sha512", "s"}}},
        {"a portal page served with status 200", "<html><body>portal</body></html>", rejected("not a YAML mapping")},
        {"empty", "", rejected("no version")},
        {"no sha512", "version: 1\npath: a.zip\n", rejected("no sha512")},
        {"a YAML null", "version: ~\npath: a.zip\nsha512: s\n", rejected("no version")},
        {"a version that leaves the folder", "version: ../../x\npath: a.zip\nsha512: s\n",
         rejected("version \"../../x\" is not usable in a file name")},
        {"a backslash in the version", "version: 'x\\y'\npath: a.zip\nsha512: s\n",
         rejected("version \"x\\y\" is not usable in a file name")},
        {"a version left open", "version: [1.2.3\npath: a.zip\nsha512: s\n",
         rejected("version is not a plain YAML text")},
        {"a block text", "version: 1\npath: |\n  a.zip\nsha512: s\n", rejected("path is not a plain YAML text")},
        {"an escape", "version: \"1\\u002f2\"\npath: a.zip\nsha512: s\n", rejected("version is not a plain YAML text")},
        {"a key given twice", "version: 1\npath: a.zip\nsha512: s\nversion: 2\n", rejected("it gives version twice")},
        {"a size that is no byte count", "version: 1\npath: a.zip\nsha512: s\nsize: 12kB\n",
         rejected("size is not a whole number of bytes")},
    };
    for (const auto& c : cases) {
        // A fresh context for each case keeps one answer from depending on another.
        EXPECT_EQ(answer_to(std::make_shared<TestContext>(), {{"description", c.description}}), c.answer) << c.what;
    }
}

// A build with keys reads first: what is no release description fails as
// unreadable, not as a release the maker's key refused.
TEST(ReleaseDescription, WithKeysAnUnreadableDescriptionIsNotARefusedRelease) {
    TempDir dir, data;
    auto context = std::make_shared<TestContext>(test_policy());
    context->data = data.path();
    // Signed below exactly as written, so the slash in the version is what the refusal has to be
    // about.
    const std::string unusable = "version: a/b\npath: a.zip\nsha512: " + digest + "\n";
    EXPECT_EQ(answer_to(context, {{"description", unusable}, {"signature", sign_description(dir.path(), unusable)}}),
              rejected("version \"a/b\" is not usable in a file name"));
    // No signature is given here, yet the page is reported as unreadable: reading comes before the
    // signature check.
    EXPECT_EQ(answer_to(context, {{"description", "<html>portal</html>"}}), rejected("not a YAML mapping"));
    // The counterpart: a readable description without a signature is refused under the other kind,
    // "plain".
    EXPECT_EQ(answer_to(context, {{"description", description_text("2.0.0", digest)}}),
              (Json{{"plain", "release description refused: it has no signature"}}));
}
