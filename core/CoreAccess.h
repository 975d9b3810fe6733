// For the CLI's commands that still drive the plug-ins themselves: the plug-in set behind a
// handle of the core, so that one run loads the modules once.
#pragma once

#include "PluginSet.h"
#include "velmorin.h"

namespace core {

const host::PluginSet& PluginSetOf(const vel_plugins* plugins);

}  // namespace core
