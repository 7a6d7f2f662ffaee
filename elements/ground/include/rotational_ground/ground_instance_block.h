/*
 * The rotational ground's own storage: the layout of its InstanceBlock and
 * the numbers of its local variables. A host that checks the ground's stamp
 * or its torque reads them here; the frame learns them from the element's
 * description, never from this header.
 */
#ifndef ROTATIONAL_GROUND_GROUND_INSTANCE_BLOCK_H
#define ROTATIONAL_GROUND_GROUND_INSTANCE_BLOCK_H

#include "rotational_ground/module_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- InstanceBlock of the ground: 296 bytes per instance ---- */
enum {
  kGroundTorqueOffset = 0,          /* f64, torque in N·m */
  kGroundTotalIndexCountOffset = 8, /* i32, firstEntry + entryCount */
  kGroundReservedAOffset = 12,      /* 8 bytes, never touched */
  kGroundReservedASize = 8,
  kGroundFirstEntryOffset = 20, /* i32, first matrix entry index */
  kGroundEntryCountOffset = 24, /* i32, matrix entries written */
  kGroundReservedBOffset = 28,  /* 8 bytes, never touched */
  kGroundReservedBSize = 8,
  kGroundInstanceNameOffset = 36, /* char[kInstanceNameSize], from the instance-name request */
  kGroundInstanceBlockSize = 296
};

/* The ground's local variables, in VectorBlock and MatrixBlock order: the
 * across variables of terminals GND and Nul, then the torque M. */
enum { kGroundVariableGnd = 0, kGroundVariableNul = 1, kGroundVariableTorque = 2, kGroundVariableCount = 3 };

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ROTATIONAL_GROUND_GROUND_INSTANCE_BLOCK_H */
