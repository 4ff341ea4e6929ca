/*
 * Reads minisign public keys and signature files and checks a message against a set of keys with
 * OpenSSL's Ed25519. Verification runs from the file's layout to the key id, then the file's
 * signature, then the comment's, and the comment is returned only after both signatures match. The
 * function that extracts claims reads the same fields but verifies nothing, so its result proves
 * nothing about the file.
 */
#include "platform/release_signature.hpp"

#include "platform/file_digest.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace installer::platform {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::size_t signature_bytes = 64;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The file's lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    // A final line end adds no empty line: "a\n" gives just "a". Text after the last "\n" still
    // counts as a line.
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool ed25519_verifies(const MinisignPublicKey& key, std::string_view message, std::string_view signature) {
    const std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    const std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    // The digest argument is null because Ed25519 does its own hashing; OpenSSL then accepts only
    // the one-shot EVP_DigestVerify, not piecewise updates.
    if (!pkey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

Outcome<std::string> blake2b512(std::string_view message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(message.data(), message.size(), digest, &length, EVP_blake2b512(), nullptr) != 1) {
        return Failure{"the file's digest could not be computed"};
    }
    // These are the 64 raw digest bytes, not hex, because they are themselves the message that
    // gets verified.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

Failure refused(std::string reason) { return Failure{std::move(reason)}; }

}  // namespace

std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    auto lines = lines_of(text);
    // The comment line is optional, so the bare base64 line alone is accepted as a key too.
    if (!lines.empty() && lines.front().starts_with(untrusted_prefix)) lines.erase(lines.begin());
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.size() != 1) return std::nullopt;
    const auto decoded = base64_decode(lines.front());
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which gives the offsets 2 and 10
    // below.
    if (!decoded || decoded->size() != 42 || !decoded->starts_with("Ed")) return std::nullopt;
    MinisignPublicKey key;
    std::copy_n(decoded->begin() + 2, key.key_id.size(), key.key_id.begin());
    std::copy_n(decoded->begin() + 10, key.key.size(), key.key.begin());
    return key;
}

Outcome<VerifiedSignature> verify_minisign(std::string_view message, std::string_view signature_file,
                                           std::span<const MinisignPublicKey> keys) {
    auto lines = lines_of(signature_file);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // The four lines are the untrusted comment, the file's signature, the trusted comment and the
    // signature over that comment.
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
        return refused("the signature is not in the minisign format");
    }
    const auto signature = base64_decode(lines[1]);
    const auto global_signature = base64_decode(lines[3]);
    // The first must decode to 2 + 8 + 64 = 74 bytes. The key id comparison and the cut at byte 10
    // below rely on this length.
    if (!signature || signature->size() != 2 + 8 + signature_bytes || !global_signature ||
        global_signature->size() != signature_bytes) {
        return refused("the signature is not in the minisign format");
    }
    const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
    // "Ed" signs the message itself, "ED" its BLAKE2b-512 digest.
    if (algorithm != "Ed" && algorithm != "ED") return refused("the signature's algorithm is not Ed25519");

    // The id merely selects a key and proves nothing by itself. The first match is the one used,
    // so a second key with the same id is never tried.
    const auto key = std::find_if(keys.begin(), keys.end(), [&](const MinisignPublicKey& candidate) {
        return std::memcmp(candidate.key_id.data(), signature->data() + 2, candidate.key_id.size()) == 0;
    });
    if (key == keys.end()) return refused("the signature is by an unknown key");

    const std::string_view file_signature = std::string_view(*signature).substr(10);
    std::optional<std::string> prehashed;
    if (algorithm == "ED") {
        auto digest = blake2b512(message);
        if (!digest) return std::move(digest).failure();
        prehashed = std::move(digest).value();
    }
    if (!ed25519_verifies(*key, prehashed ? std::string_view(*prehashed) : message, file_signature)) {
        return refused("the signature does not match the file");
    }
    // The comment is only trusted because this second signature covers it
    // together with the first.
    const std::string_view comment = lines[2].substr(trusted_prefix.size());
    // The signed bytes are the 64 raw signature bytes followed by the comment without its prefix
    // or line end. Any other trimming of the comment would make this check fail.
    if (!ed25519_verifies(*key, std::string(file_signature) + std::string(comment), *global_signature)) {
        return refused("the trusted comment does not match its signature");
    }
    return VerifiedSignature{std::string(comment)};
}

std::string key_id_text(std::span<const unsigned char, 8> key_id) {
    std::string text;
    // The bytes are printed last to first, as minisign shows a little-endian id: 01 02 … 08 reads
    // "0807…01".
    for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
        // Two digits and the terminating null.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", *byte);
        text += hex;
    }
    return text;
}

// Works on malformed files as well: the two claims are read independently, and one that can't be
// read keeps its default.
SignatureClaims minisign_signature_claims(std::string_view signature_file) {
    const auto lines = lines_of(signature_file);
    SignatureClaims claims;
    if (lines.size() > 1) {
        // Ten bytes reach the end of the key id, so a signature cut short after it can still be
        // attributed.
        if (const auto bytes = base64_decode(lines[1]); bytes && bytes->size() >= 10) {
            std::array<unsigned char, 8> id{};
            std::copy_n(bytes->begin() + 2, id.size(), id.begin());
            claims.key_id = key_id_text(id);
        }
    }
    if (lines.size() > 2 && lines[2].starts_with(trusted_prefix)) {
        claims.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    }
    return claims;
}

std::vector<std::string> trusted_comment_tokens(std::string_view comment) {
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (true) {
        const auto start = comment.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) return tokens;
        // The last token has no blank after it; the minimum turns npos into the end of the text,
        // and the next search then finds nothing and returns.
        at = std::min(comment.find_first_of(" \t", start), comment.size());
        tokens.emplace_back(comment.substr(start, at - start));
    }
}

}  // namespace installer::platform
