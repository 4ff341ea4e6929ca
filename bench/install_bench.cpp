// Installs one package the way `install_mac` does, into folders given on the
// command line, for bench/install.sh.
// usage: install_bench ZIP SYSTEM_FOLDER HOME ARCHIVER_FOLDER

#include <iostream>

#include "commands/package_install.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: install_bench ZIP SYSTEM_FOLDER HOME ARCHIVER_FOLDER\n";
        return 2;
    }
    const auto answer = installer::commands::install_package(
        argv[1], {.system_folder = argv[2], .home = argv[3], .archiver_folder = argv[4]});
    std::cout << answer.value().get<std::string>() << "\n";
    return answer.ok() ? 0 : 1;
}
