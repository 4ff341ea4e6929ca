#pragma once

#include <string_view>

#include "build_settings.hpp"

namespace installer {

inline constexpr std::string_view PRODUCT_NAME = "Marlow Sonara";
inline constexpr std::string_view INSTALLER_VOLUME_PREFIX = "/Volumes/Marlow Sonara Installer";
// The installer's own folder inside the per-user cache and data folders:
// the product name in lower case with dashes, and "-installer".
inline constexpr std::string_view INSTALLER_FOLDER_NAME = "marlow-sonara-installer";

// What the shell answers when the page asks who it is.
struct AppMetadata {
    std::string_view product_name;
    std::string_view version;
    std::string_view bundle_identifier;
    std::string_view archiver_program;
};

inline constexpr AppMetadata APP_METADATA{
    .product_name = "Marlow Sonara Installer",
    .version = settings::INSTALLER_VERSION,
    .bundle_identifier = settings::BUNDLE_IDENTIFIER,
    .archiver_program = "7z",
};

}  // namespace installer
