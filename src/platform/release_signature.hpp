#pragma once

// Detached signatures in the minisign format: Ed25519 over the file itself
// (the legacy "Ed" form) or over its BLAKE2b-512 digest ("ED"), plus a
// second signature that binds the trusted comment to the first.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.hpp"

namespace installer::platform {

struct MinisignPublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

// The key as `minisign -G` writes it: the Base64 line alone, or the whole
// public key file with its untrusted comment. nullopt for anything else.
std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// What a signature vouches for beyond the file: the trusted comment.
struct VerifiedSignature {
    std::string trusted_comment;
};

// Checks `signature_file` (the whole .minisig text) over `message` against
// the keys; the key whose id the signature names must be among them. A
// refusal says why in words fit for a failure report.
Outcome<VerifiedSignature> verify_minisign(std::string_view message, std::string_view signature_file,
                                           std::span<const MinisignPublicKey> keys);

// A key id as minisign prints it: the eight bytes read as one little-endian
// number, in upper-case hexadecimal ("ACD171942AA6FDF7").
std::string key_id_text(std::span<const unsigned char, 8> key_id);

// What a signature file says of itself before any check: the key id it
// names and its trusted comment, each when it can be read at all. Nothing
// of it is trusted; it tells a maker which key and comment to look at.
struct SignatureClaims {
    std::optional<std::string> key_id;
    std::optional<std::string> trusted_comment;
};
SignatureClaims minisign_signature_claims(std::string_view signature_file);

// The tokens of a trusted comment, in order: the texts between blanks and
// tabs. What they must say is the caller's to judge.
std::vector<std::string> trusted_comment_tokens(std::string_view comment);

}  // namespace installer::platform
