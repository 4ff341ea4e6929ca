#pragma once

// Signs in the minisign format with the test key (tests/release-key), in
// process: a harness signs every input, far too often to run the tool.

#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/file_digest.hpp"

namespace installer::fuzz {

class TestKeySigner {
public:
    // The secret key file, written by `minisign -G -W` (not encrypted).
    explicit TestKeySigner(const std::string& secret_key_file) {
        std::ifstream in(secret_key_file);
        std::string comment, line;
        std::getline(in, comment);
        std::getline(in, line);
        const auto decoded = platform::base64_decode(line);
        // algorithm, KDF (none), checksum algorithm, salt, limits; then the key id and the Ed25519 key.
        constexpr std::size_t key_id_at = 2 + 2 + 2 + 32 + 8 + 8;
        if (!decoded || decoded->size() < key_id_at + 8 + 64 || decoded->substr(2, 2) != std::string(2, '\0')) {
            std::abort();
        }
        key_id_ = decoded->substr(key_id_at, 8);
        const auto* seed = reinterpret_cast<const unsigned char*>(decoded->data() + key_id_at + 8);
        key_.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32));
        if (!key_) std::abort();
    }

    // The whole .minisig text for `message` with this trusted comment
    // (prehashed: the "ED" form).
    std::string sign(std::string_view message, std::string_view trusted_comment) const {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digest_length = 0;
        EVP_Digest(message.data(), message.size(), digest, &digest_length, EVP_blake2b512(), nullptr);
        const std::string signature = ed25519({reinterpret_cast<const char*>(digest), digest_length});
        const std::string global = ed25519(signature + std::string(trusted_comment));
        return "untrusted comment: signed by the fuzz harness\n" + platform::base64_encode("ED" + key_id_ + signature) +
               "\ntrusted comment: " + std::string(trusted_comment) + "\n" + platform::base64_encode(global) + "\n";
    }

private:
    struct PkeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct ContextFree {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };

    std::string ed25519(std::string_view bytes) const {
        const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
        std::array<unsigned char, 64> signature{};
        std::size_t length = signature.size();
        if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), signature.data(), &length,
                           reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
            std::abort();
        }
        return {reinterpret_cast<const char*>(signature.data()), length};
    }

    std::string key_id_;
    std::unique_ptr<EVP_PKEY, PkeyFree> key_;
};

}  // namespace installer::fuzz
