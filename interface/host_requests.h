// Requests and messages that the frame sends to the host through the stored
// callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rotational_ground/module_interface.h"

namespace rg {

// Asks the host to write the instance's name into the kInstanceNameSize bytes
// at `nameField`, the name field of the locked InstanceBlock. Non-zero when
// the host did not, and when no QueryCallback was stored.
std::int32_t RequestInstanceName(unsigned char* nameField, ModuleMemoryHandle instance) noexcept;

// Room for the message proper in a message with its prefix and separator.
inline constexpr std::size_t kMessageBodySize = kMessageBufferSize - (sizeof(MODULE_MESSAGE_FAMILY_PREFIX) - 1) -
                                                (sizeof(MODULE_MESSAGE_NAME_SEPARATOR) - 1);

// Sends "<family prefix><instance name><separator><body>" at `level`. The
// text never passes kMessageBufferSize - 1 characters: a long instance name is
// cut so that the prefix and the body stay whole, and the name is never read
// past its field, since a failed request may leave it unterminated. Dropped
// when no MessageCallback was stored.
void ReportInstanceMessage(std::int32_t level, const unsigned char* nameField, const char* body) noexcept;

}  // namespace rg
