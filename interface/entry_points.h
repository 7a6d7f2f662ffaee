// The module's exported entry points: each declared once by its signature
// type, so the compiler checks every definition against the host's view.
#pragma once

#include "rotational_ground/module_interface.h"

// Windows exports through the .def file; elsewhere the version script keeps
// everything else local and this marks the five as visible.
#if defined(_WIN32)
#define MODULE_EXPORT
#else
#define MODULE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
MODULE_EXPORT GetVersionNumberSignature GetVersionNumber;
MODULE_EXPORT UDCmodelOptSignature UDCmodelOpt;
MODULE_EXPORT UDMInitSignature UDMInit;
MODULE_EXPORT ListNodeInfo2Signature ListNodeInfo2;
MODULE_EXPORT UDMMain64Signature UDMMain64;
}
