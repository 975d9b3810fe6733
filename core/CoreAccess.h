// For the CLI's commands that still drive the plug-ins themselves: the plug-in set behind a
// handle of the core, so that one run loads the modules once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "PluginSet.h"
#include "velmorin.h"

namespace core {

const host::PluginSet& PluginSetOf(const vel_plugins* plugins);

// What a file is, in words, from its first bytes and its name: "CLA archive", "FMP picture (CMP
// in an SZDD container)" (GMP and FMP are one format under two names; the name tells which).
std::string FormatWords(const std::string& name, const uint8_t* head, size_t length);
// Why neither plug-in takes a file whose head is `head`, as the rest of a one-line message.
std::string WhyNotOurs(const std::string& name, const uint8_t* head, size_t length);

}  // namespace core
