// The two host callbacks, stored by UDMInit for the life of the module. Hosts
// call the module from one thread at a time, so plain storage suffices.
#pragma once

#include "rotational_ground/module_interface.h"

namespace rg {

void StoreCallbacks(MessageCallback message, QueryCallback query) noexcept;
// Null until UDMInit supplies one.
MessageCallback StoredMessageCallback() noexcept;
QueryCallback StoredQueryCallback() noexcept;

}  // namespace rg
