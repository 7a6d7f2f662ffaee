// Requests and messages that an element sends to the host through the stored
// callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rotational_ground/module_interface.h"

namespace rg {

// Asks the host to write the instance's name into the 260-byte instanceName
// field of the locked InstanceBlock. Non-zero when the host did not, and when
// no QueryCallback was stored.
std::int32_t RequestInstanceName(unsigned char* instanceBlock, ModuleMemoryHandle instance) noexcept;

// Room for the message proper in a 256-byte message with its prefix.
inline constexpr std::size_t kMessageBodySize = 256 - sizeof("Kalvaro - ") + 1 - sizeof(" : ") + 1;

// Sends "Kalvaro - <instance name> : <body>" at `level`. The text never
// passes 255 characters: a long instance name is cut so that the prefix and
// the body stay whole, and the name is never read past its 260 bytes, since a
// failed request may leave it unterminated. Dropped when no MessageCallback
// was stored.
void ReportInstanceMessage(std::int32_t level, const unsigned char* instanceBlock, const char* body) noexcept;

}  // namespace rg
