/*
 * The boundary between a host simulator and a model module: the five entry
 * points, the two host callbacks, the call types, the result codes and the
 * byte layouts of every record and block the two sides exchange.
 *
 * This header is plain C so that hosts written in C or C++ can use it. Every
 * multi-byte field is little-endian. The host owns every memory block; the
 * module locks a block, uses it and unlocks it within one call.
 */
#ifndef ROTATIONAL_GROUND_MODULE_INTERFACE_H
#define ROTATIONAL_GROUND_MODULE_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An opaque host memory handle (a global-memory handle). 0 means absent. */
typedef void* ModuleMemoryHandle;

/* Host function that receives a message. `text` is NUL-terminated and lives
 * only for the duration of the call. Levels used: 2 for a failed instance-name
 * request, 3 for a matrix entry count mismatch. Its result is not read. */
typedef int32_t (*MessageCallback)(int32_t level, const char* text);

/* Host function that answers a request. `values` points to two 8-byte slots:
 * slot 0 holds the request code as a double, slot 1 the request's operand.
 * `target` is the caller's buffer of `size` bytes. Returns 0 on success. */
typedef int32_t (*QueryCallback)(int32_t request, void* target, void* values, int64_t size);

/* Request codes (slot 0 of a request); the callback's `request` argument is
 * always kQueryRequest. */
enum {
  kQueryRequest = 4,
  kRequestCodeInstanceName = 4
};

/* The first argument of UDMMain64. */
enum {
  kCallInitialise = 1,
  kCallStampMatrix = 2,
  kCallEvaluate = 3,
  kCallCheckBlocks = 4,
  kCallMatchOutputName = 5,
  kCallOutputValue = 6
};

/* The result of UDMMain64. */
enum {
  kResultOk = 0,
  kResultLockFailed = 28003,
  kResultBadOutputIndex = 28194,
  kResultMissingHandle = 28195
};

/* Entry points, by function type. A host resolves them by these names and
 * calls them through the pointer types; the module declares its definitions
 * with the signature types, so both sides are checked against one list. */
typedef int32_t GetVersionNumberSignature(void);
typedef int32_t UDCmodelOptSignature(void);
/* Stores both callbacks (a later call replaces them) and writes the six
 * CapabilityRecord bytes at `record`; a null `record` is not written. */
typedef int32_t UDMInitSignature(MessageCallback message, QueryCallback query, void* record);
/* Pointer to the module's one NodeInfoRecord for index 0..2, else null. The
 * record is overwritten by the next call for a valid index. */
typedef void* ListNodeInfo2Signature(int32_t index);
/* `name` is read only by call type 5, `argument` only by 6, `result` written
 * only by 5 and 6. A null `result` for 5 or 6, or a null `argument` for 6,
 * gives kResultMissingHandle with nothing written; a null `name` for 5 is no
 * match (0.0). */
typedef int32_t UDMMain64Signature(int32_t callType, const char* name, const double* argument,
                                   double* result, ModuleMemoryHandle instance,
                                   ModuleMemoryHandle simulator);

typedef GetVersionNumberSignature* GetVersionNumberFunction;
typedef UDCmodelOptSignature* UDCmodelOptFunction;
typedef UDMInitSignature* UDMInitFunction;
typedef ListNodeInfo2Signature* ListNodeInfo2Function;
typedef UDMMain64Signature* UDMMain64Function;

/* ---- CapabilityRecord: 6 bytes, written by UDMInit ---- */
enum {
  kCapabilityFirstWordOffset = 0,   /* u16, 2 */
  kCapabilityInstanceSizeOffset = 2, /* u16, InstanceBlock size in bytes */
  kCapabilityThirdWordOffset = 4,   /* u16, 0 */
  kCapabilityRecordSize = 6
};

/* ---- NodeInfoRecord: 448 bytes of module storage ---- */
enum {
  kNodeNameOffset = 0,          /* char[52], NUL-terminated */
  kNodeNameSize = 52,
  kNodeKindOffset = 52,         /* i32: 1 terminal, 3 output quantity */
  kNodeDescriptionOffset = 56,  /* char[308], NUL-terminated, at most 63 characters */
  kNodeDescriptionSize = 308,
  kNodeNatureOffset = 364,      /* char[84], NUL-terminated */
  kNodeNatureSize = 84,
  kNodeInfoRecordSize = 448
};
enum { kNodeKindTerminal = 1, kNodeKindOutput = 3 };

/* ---- InstanceBlock: 296 bytes per instance, allocated by the host ---- */
enum {
  kInstanceTorqueOffset = 0,          /* f64, torque in N·m */
  kInstanceTotalIndexCountOffset = 8, /* i32, firstEntry + entryCount */
  kInstanceReservedAOffset = 12,      /* 8 bytes, never touched */
  kInstanceReservedASize = 8,
  kInstanceFirstEntryOffset = 20,     /* i32, first matrix entry index */
  kInstanceEntryCountOffset = 24,     /* i32, matrix entries written */
  kInstanceReservedBOffset = 28,      /* 8 bytes, never touched */
  kInstanceReservedBSize = 8,
  kInstanceNameOffset = 36,           /* char[260], from the instance-name request */
  kInstanceNameSize = 260,
  kInstanceBlockSize = 296
};

/* ---- SimulatorBlock: the host's control block for one instance ----
 * Bytes 0-1, 16-17, 20-29 and 46 on belong to the host: never read or written. */
enum {
  kSimulatorHeaderCountAOffset = 2,       /* u16, written 1 by call type 1 */
  kSimulatorMatrixEntryCountOffset = 4,   /* u16, written 4 by call type 1 */
  kSimulatorHeaderCountBOffset = 6,       /* u16, written 0 by call type 1 */
  kSimulatorVectorHandleOffset = 8,       /* handle of the VectorBlock */
  kSimulatorValueOffsetOffset = 18,       /* u16, byte offset of the 3 variable values */
  kSimulatorRhsOffsetOffset = 30,         /* u16, byte offset of the 3 right-hand sides */
  kSimulatorMatrixHandleOffset = 32,      /* handle of the MatrixBlock */
  kSimulatorFirstIndexOffsetOffset = 40,  /* u16, byte offset of the first index array */
  kSimulatorSecondIndexOffsetOffset = 42, /* u16, byte offset of the second index array */
  kSimulatorMatrixValueOffsetOffset = 44, /* u16, byte offset of the value array */
  kSimulatorBlockUsedSize = 46            /* bytes the module may touch: 0 .. 45 */
};

/* The element's local variables, in VectorBlock and MatrixBlock order. */
enum { kVariableGnd = 0, kVariableNul = 1, kVariableTorque = 2, kVariableCount = 3 };

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ROTATIONAL_GROUND_MODULE_INTERFACE_H */
