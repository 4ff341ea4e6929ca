// Hashes one file the way `verify_file` does, for bench/verify.sh.
// usage: verify_bench FILE DIGEST   (exit 0 when the digest matches)

#include <iostream>

#include "platform/file_digest.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: verify_bench FILE DIGEST\n";
        return 2;
    }
    const auto digest = installer::platform::sha512_base64_of_file(argv[1]);
    const bool matches = digest && *digest == argv[2];
    std::cout << (matches ? "true" : "false") << "\n";
    return matches ? 0 : 1;
}
