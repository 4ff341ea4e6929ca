#include "lib/relaunch.hpp"

namespace installer {

void relaunch_from_volume_if_needed() {}

}  // namespace installer
