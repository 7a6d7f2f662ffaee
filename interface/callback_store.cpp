/*
 * Two file-local pointers carry the host's callbacks from the setter to the getters.
 */
#include "callback_store.h"

namespace rg {
namespace {
MessageCallback messageCallback = nullptr;
QueryCallback queryCallback = nullptr;
}  // namespace

// A repeated call replaces both, so a null argument drops the callback stored earlier.
void StoreCallbacks(MessageCallback message, QueryCallback query) noexcept {
  messageCallback = message;
  queryCallback = query;
}

MessageCallback StoredMessageCallback() noexcept { return messageCallback; }
QueryCallback StoredQueryCallback() noexcept { return queryCallback; }

}  // namespace rg
