// Simulated config device: "/dev/zt/config" exists (the global zone has it)
// and answers no command.

#include "devzt_sim.h"
#include "ztdev_ioctl.h"

namespace {

const devzt_handler kRows[] = {
    {ZTDEV_CONFIG_PATH, 0, nullptr, nullptr},
};

}  // namespace

DEVZT_REGISTER(kRows)
