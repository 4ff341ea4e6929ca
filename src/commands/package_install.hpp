#pragma once

// Unpacking the product package into an applications folder with the
// archiver that ships beside the installer, falling back from the system's
// folder to the user's own.

#include <filesystem>
#include <string>

#include "commands/command_call.hpp"

namespace installer::commands {

struct InstallPlaces {
    std::filesystem::path system_folder;    // "/Applications" on a real machine
    std::filesystem::path home;             // its "Applications" is the fallback folder
    std::filesystem::path archiver_folder;  // the folder that holds the `7z` program
};

// Answers the installed bundle's path, or rejects with the archiver's reports.
// Only the product's bundle leaves the package; one without it at its top is
// refused before anything is touched. Old copies of the product in both
// folders are replaced only once an unpack has succeeded, or to make room
// for a new copy shown to fit, so a failed installation leaves the earlier
// one working.
Answer install_package(const std::string& zip_path, const InstallPlaces& places);

}  // namespace installer::commands
