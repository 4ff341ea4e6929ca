// Runs the relaunch check the way start-up does, with the executable path,
// temporary folder and search path given on the command line (DETACH_VOLUME
// comes from the environment), then stays alive for a while so a detach
// thread can do its work. Exit status 3: the check returned, so the
// installer would have gone on in place.
//
// usage: relaunch_probe <executable path> <temp folder> <search path> <seconds to stay>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "lib/relaunch.hpp"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const char* detach_volume = std::getenv("DETACH_VOLUME");
    const std::filesystem::path temp_folder = argv[2];
    installer::check_relaunch(installer::RelaunchFacts{
        .executable_path = std::filesystem::path(argv[1]),
        .temp_folder = [&] { return std::optional(temp_folder); },
        .detach_volume = detach_volume ? std::optional<std::string>(detach_volume) : std::nullopt,
        .search_path = argv[3],
    });
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[4])));
    return 3;
}
