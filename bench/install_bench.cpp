// Installs one package the way `install_mac` does, into folders given on the
// command line, for bench/install.sh. Prints the installed path, and on the
// standard error how long the installation itself took ("elapsed_ns N"): the
// command runs inside an installer that is already started, so this program's
// own start is not part of its cost.
// usage: install_bench ZIP SYSTEM_FOLDER HOME ARCHIVER_FOLDER

#include <chrono>
#include <iostream>

#include "commands/package_install.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: install_bench ZIP SYSTEM_FOLDER HOME ARCHIVER_FOLDER\n";
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    const auto answer = installer::commands::install_package(
        argv[1], {.system_folder = argv[2], .home = argv[3], .archiver_folder = argv[4]});
    const auto elapsed = std::chrono::steady_clock::now() - started;
    std::cerr << "elapsed_ns " << std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() << "\n";
    std::cout << answer.value().get<std::string>() << "\n";
    return answer.ok() ? 0 : 1;
}
