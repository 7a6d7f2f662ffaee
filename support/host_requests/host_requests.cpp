#include "rotational_support/host_requests.h"

#include <cstdint>
#include <cstring>

namespace {

// Slot 1 carries a memory handle's bits verbatim, so both must be 8 bytes.
static_assert(sizeof(ModuleMemoryHandle) == sizeof(double), "memory handles are 64 bits wide");

constexpr double kCodeHost1 = 1.0;
constexpr double kCodeHost2 = 2.0;
constexpr double kCodeHost3 = 3.0;
constexpr double kCodeInstanceName = static_cast<double>(kRequestCodeInstanceName);

// The host reads both slots; slot 1 is zeroed for requests without an
// operand so that no stale stack bytes reach it.
std::int32_t Issue(QueryCallback query, void* target, std::int32_t size, double code,
                   const ModuleMemoryHandle* handle) noexcept {
  if (query == nullptr) return kRequestNoCallback;
  double values[2] = {code, 0.0};
  if (handle != nullptr) std::memcpy(&values[1], handle, sizeof *handle);
  return query(kQueryRequest, target, values, static_cast<std::int64_t>(size));
}

}  // namespace

extern "C" {

std::int32_t QueryHost1(QueryCallback query, void* target, std::int32_t size) noexcept {
  return Issue(query, target, size, kCodeHost1, nullptr);
}

std::int32_t QueryHost2(QueryCallback query, void* target, std::int32_t size) noexcept {
  return Issue(query, target, size, kCodeHost2, nullptr);
}

std::int32_t QueryHost3(QueryCallback query, void* target, std::int32_t size) noexcept {
  return Issue(query, target, size, kCodeHost3, nullptr);
}

std::int32_t QueryInstanceName(QueryCallback query, void* target, std::int32_t size,
                               ModuleMemoryHandle handle) noexcept {
  return Issue(query, target, size, kCodeInstanceName, &handle);
}

}  // extern "C"
