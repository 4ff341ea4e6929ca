#pragma once

// The package check: a file's SHA-512 digest in the form release descriptions
// publish it (standard Base64 with padding, 88 characters).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace installer::platform {

// Reads the file as a stream; nullopt when it cannot be opened or read.
std::optional<std::string> sha512_base64_of_file(const std::filesystem::path& path);

// The Base64 text (standard alphabet, "=" padding, no line breaks) of bytes.
std::string base64_encode(std::string_view bytes);

}  // namespace installer::platform
