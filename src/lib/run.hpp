#pragma once

namespace installer {

// The native entry: brings the installer up and ends the process itself.
[[noreturn]] void run();

}  // namespace installer
