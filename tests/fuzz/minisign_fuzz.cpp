// Minisign texts from outside: a public key, a signature file and its
// trusted comment (the first line of the input is the comment).

#include <array>

#include "fuzz_support.hpp"
#include "platform/release_signature.hpp"
#include "test_key_signer.hpp"

using namespace installer;

namespace {

const std::string test_key_folder = SOURCE_DIR "/tests/release-key";

platform::MinisignPublicKey test_public_key() {
    std::ifstream in(test_key_folder + "/test.pub");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto key = platform::parse_minisign_public_key(text);
    if (!key) std::abort();
    return *key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::array keys{test_public_key()};
    static const fuzz::TestKeySigner signer(test_key_folder + "/test.key");
    constexpr std::string_view message = "version: 1.2.3\n";

    const auto text = fuzz::text_of(data, size);
    (void)platform::parse_minisign_public_key(text);
    (void)platform::trusted_comment_tokens(text);
    if (const auto verified = platform::verify_minisign(message, text, keys)) {
        // Only the key's own signature of this message verifies, and the
        // comment it vouches for is the one in the text.
        FUZZ_PROPERTY(text.find(verified->trusted_comment) != std::string_view::npos);
    }

    // A comment signed by the key is trusted exactly as written.
    const auto [comment, rest] = fuzz::first_line_and_rest(text);
    const auto signed_text = signer.sign(rest, comment);
    const auto verified = platform::verify_minisign(rest, signed_text, keys);
    // A line end's carriage return is not part of the line.
    if (!comment.ends_with('\r')) FUZZ_PROPERTY(verified && verified->trusted_comment == comment);
    return 0;
}
