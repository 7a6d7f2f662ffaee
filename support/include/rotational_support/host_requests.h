/*
 * Host request wrappers: each issues one request to the host through a
 * QueryCallback that the caller supplies, and hands back the host's answer.
 *
 * Every wrapper builds its two-slot request array on its own stack (slot 0:
 * the request code as a double; slot 1: the operand) and calls
 * `query(4, target, values, size)` once, on the caller's thread. The array
 * lives only for the duration of that call. The wrappers keep no state, read
 * no module-wide callback, never retry, and neither clear nor terminate
 * `target`: whatever the host leaves there stays.
 *
 * `target` is the caller's buffer of `size` bytes; it is passed through
 * untouched and may be null if the host accepts that. `size` reaches the
 * callback sign-extended to 64 bits, so -1 arrives as -1.
 *
 * Result: the callback's result, unchanged (0 when the host fulfilled the
 * request). A null `query` is not called; the wrapper then returns
 * kRequestNoCallback.
 */
#ifndef ROTATIONAL_SUPPORT_HOST_REQUESTS_H
#define ROTATIONAL_SUPPORT_HOST_REQUESTS_H

#include <stdint.h>

#include "rotational_ground/module_interface.h"

#include "rotational_support/support_api.h"

RG_SUPPORT_BEGIN_DECLARATIONS

/* Returned instead of a host result when `query` is null. A host reports its
 * own failures as non-zero codes of its choosing; this one is negative so an
 * element can tell a missing callback apart from the host's usual codes. */
enum { kRequestNoCallback = -1 };

/* Request code 1.0; slot 1 carries no operand (its bytes are zero). */
int32_t QueryHost1(QueryCallback query, void* target, int32_t size) RG_SUPPORT_NOEXCEPT;

/* Request code 2.0; slot 1 carries no operand (its bytes are zero). */
int32_t QueryHost2(QueryCallback query, void* target, int32_t size) RG_SUPPORT_NOEXCEPT;

/* Request code 3.0; slot 1 carries no operand (its bytes are zero). */
int32_t QueryHost3(QueryCallback query, void* target, int32_t size) RG_SUPPORT_NOEXCEPT;

/* Request code 4.0: asks the host to write the name of the element instance
 * whose InstanceBlock has the memory handle `handle`, NUL-terminated, into
 * the `size` bytes at `target` (for the InstanceBlock's instanceName field:
 * that field and 260). Slot 1 holds the handle's own 64-bit pattern, copied
 * byte for byte, never converted to a floating value. */
int32_t QueryInstanceName(QueryCallback query, void* target, int32_t size,
                          ModuleMemoryHandle handle) RG_SUPPORT_NOEXCEPT;

RG_SUPPORT_END_DECLARATIONS

#endif /* ROTATIONAL_SUPPORT_HOST_REQUESTS_H */
