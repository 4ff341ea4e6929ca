#include "lib/run.hpp"

#include <cstdio>
#include <cstdlib>

namespace installer {

void run() {
    std::puts("the installer window is not part of this build yet");
    std::exit(1);
}

}  // namespace installer
