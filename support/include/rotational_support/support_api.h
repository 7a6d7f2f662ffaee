/*
 * What every support library header shares: C linkage, and the functions
 * declared noexcept for C++ callers (none of them throws).
 */
#ifndef ROTATIONAL_SUPPORT_SUPPORT_API_H
#define ROTATIONAL_SUPPORT_SUPPORT_API_H

#ifdef __cplusplus
#define RG_SUPPORT_NOEXCEPT noexcept
#define RG_SUPPORT_BEGIN_DECLARATIONS extern "C" {
#define RG_SUPPORT_END_DECLARATIONS }
#else
#define RG_SUPPORT_NOEXCEPT
#define RG_SUPPORT_BEGIN_DECLARATIONS
#define RG_SUPPORT_END_DECLARATIONS
#endif

#endif /* ROTATIONAL_SUPPORT_SUPPORT_API_H */
