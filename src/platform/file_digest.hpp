#pragma once

// The package check: a file's SHA-512 digest in the form release descriptions
// publish it (standard Base64 with padding, 88 characters).

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/outcome.hpp"

namespace installer::platform {

// Large reads keep the system-call count low; the digest, not the disk, is
// the bottleneck once the file is cached.
inline constexpr std::size_t digest_read_size = 1 << 20;

// A SHA-512 computation fed piece by piece. Once a step fails the digest is
// unusable and `finish` says so, so callers need not check every piece.
class Sha512 {
public:
    Sha512();
    void add(std::string_view bytes);
    // Feeds the whole file; fails (and the digest is spoilt) when it cannot be read.
    Outcome<void> add_file(const std::filesystem::path& path);
    // The same for an open file, read from where it stands to its end.
    Outcome<void> add_descriptor(int file);
    // The digest text; fails when any step did. The object is spent.
    Outcome<std::string> finish();

private:
    static Failure spoilt();
    Failure spoilt_by(Failure failure);

    struct ContextFree {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };

    std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
    bool usable_ = false;
};

// Reads the file as a stream; fails when it cannot be opened or read.
Outcome<std::string> sha512_base64_of_file(const std::filesystem::path& path);
Outcome<std::string> sha512_base64_of_descriptor(int file);

// The Base64 text (standard alphabet, "=" padding, no line breaks) of bytes.
std::string base64_encode(std::string_view bytes);

// The bytes of such a text; nullopt when it is not one.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace installer::platform
