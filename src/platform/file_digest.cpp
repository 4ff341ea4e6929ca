/*
 * Feeds bytes, files or open descriptors through OpenSSL's SHA-512 and gives the result as Base64
 * text, and converts Base64 both ways. A single flag carries the state of a computation: a failed
 * step clears it, later pieces are then ignored, and finishing reports the failure. The helpers
 * for a whole file run one such computation from start to end.
 */
#include "platform/file_digest.hpp"

#include "platform/os_error.hpp"
#include "platform/owned_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

namespace installer::platform {
Sha512::Sha512() : context_(EVP_MD_CTX_new()) {
    usable_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_sha512(), nullptr) == 1;
}

void Sha512::add(std::string_view bytes) {
    if (usable_) usable_ = EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) == 1;
}

Outcome<void> Sha512::add_file(const std::filesystem::path& path) {
    const OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return spoilt_by(os_failure(errno));
    return add_descriptor(file.get());
}

Outcome<void> Sha512::add_descriptor(int file) {
    ::posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);

    std::vector<char> buffer(digest_read_size);
    // The flag ends the loop as soon as hashing fails, so the rest of the file is not read for
    // nothing.
    while (usable_) {
        const ssize_t count = ::read(file, buffer.data(), buffer.size());
        if (count == 0) break;
        if (count < 0) {
            // A signal interrupted the read before any data came; nothing was consumed, so trying
            // again loses no bytes.
            if (errno == EINTR) continue;
            return spoilt_by(os_failure(errno));
        }
        add({buffer.data(), static_cast<size_t>(count)});
    }
    if (!usable_) return spoilt();
    return {};
}

Failure Sha512::spoilt() { return Failure{"the SHA-512 digest could not be computed"}; }

Failure Sha512::spoilt_by(Failure failure) {
    // Bytes read before the error may already be in the digest, so it must not yield a text for a
    // partial file.
    usable_ = false;
    return failure;
}

Outcome<std::string> Sha512::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    if (!usable_ || EVP_DigestFinal_ex(context_.get(), digest, &digest_length) != 1) return spoilt();
    // A finalised context cannot take more data; clearing the flag makes a second call fail and
    // later adds do nothing.
    usable_ = false;
    return base64_encode(std::string_view(reinterpret_cast<const char*>(digest), digest_length));
}

Outcome<std::string> sha512_base64_of_file(const std::filesystem::path& path) {
    Sha512 digest;
    if (auto read = digest.add_file(path); !read) return std::move(read).failure();
    return digest.finish();
}

Outcome<std::string> sha512_base64_of_descriptor(int file) {
    Sha512 digest;
    if (auto read = digest.add_descriptor(file); !read) return std::move(read).failure();
    return digest.finish();
}

std::string base64_encode(std::string_view bytes) {
    // Room for the text and the NUL that EVP_EncodeBlock writes after it.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int written = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(written));
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.empty()) return std::string();
    if (text.size() % 4 != 0 || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    // The block decoder alone would pass over blanks and padding in the
    // middle; only the alphabet, with "=" at the end, is Base64 here.
    const auto in_alphabet = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    // At most two padding characters are exempt from the alphabet check, so a third one fails it.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    if (!std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding), in_alphabet)) return std::nullopt;
    std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
    // Counts three bytes for each four characters, padding included: "TWE=" gives 3, and taking
    // off 1 for the padding leaves the two bytes "Ma".
    const int written =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0) return std::nullopt;
    // The block decoder turns padding into zero bytes; they are not data.
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(written) - padding);
}

}  // namespace installer::platform
