#pragma once

namespace installer {

// Start-up step 1: leaves the read-only installer volume by starting a copy
// of the bundle from the temporary folder (ends the process with status 0
// then), or starts the volume detach when this process is that copy.
void relaunch_from_volume_if_needed();

}  // namespace installer
