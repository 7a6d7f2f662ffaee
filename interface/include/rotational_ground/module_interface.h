/*
 * The boundary between a host simulator and a model module: the five entry
 * points, the two host callbacks, the call types, the result codes and the
 * byte layouts of every record and block the two sides exchange, but for the
 * InstanceBlock, whose layout is each element's own (the ground's is in
 * rotational_ground/ground_instance_block.h).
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
 * only for the duration of the call; the levels are the kMessageLevel values
 * below. Its result is not read. */
typedef int32_t (*MessageCallback)(int32_t level, const char* text);

/* Host function that answers a request. `values` points to two 8-byte slots:
 * slot 0 holds the request code as a double, slot 1 the request's operand.
 * `target` is the caller's buffer of `size` bytes. Returns 0 on success. */
typedef int32_t (*QueryCallback)(int32_t request, void* target, void* values, int64_t size);

/* The answers of GetVersionNumber and UDCmodelOpt. */
enum { kInterfaceVersion = 2, kModelOptions = 9 };

/* Messages: at most kMessageBufferSize - 1 characters, each made of the family
 * prefix, the instance name, the separator and the message proper. */
#define MODULE_MESSAGE_FAMILY_PREFIX "Kalvaro - "
#define MODULE_MESSAGE_NAME_SEPARATOR " : "
enum {
  kMessageBufferSize = 256,
  kMessageLevelNameFailure = 2,  /* the instance-name request failed */
  kMessageLevelCountMismatch = 3 /* the declared matrix entry count is not the element's */
};

/* Request codes (slot 0 of a request); the callback's `request` argument is
 * always kQueryRequest. */
enum { kQueryRequest = 4, kRequestCodeInstanceName = 4 };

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
enum { kResultOk = 0, kResultLockFailed = 28003, kResultBadOutputIndex = 28194, kResultMissingHandle = 28195 };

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
typedef int32_t UDMMain64Signature(int32_t callType, const char* name, const double* argument, double* result,
                                   ModuleMemoryHandle instance, ModuleMemoryHandle simulator);

typedef GetVersionNumberSignature* GetVersionNumberFunction;
typedef UDCmodelOptSignature* UDCmodelOptFunction;
typedef UDMInitSignature* UDMInitFunction;
typedef ListNodeInfo2Signature* ListNodeInfo2Function;
typedef UDMMain64Signature* UDMMain64Function;

/* ---- CapabilityRecord: 6 bytes, written by UDMInit ---- */
enum { kCapabilityFirstWord = 2, kCapabilityThirdWord = 0 };
enum {
  kCapabilityFirstWordOffset = 0,    /* u16, 2 */
  kCapabilityInstanceSizeOffset = 2, /* u16, InstanceBlock size in bytes */
  kCapabilityThirdWordOffset = 4,    /* u16, 0 */
  kCapabilityRecordSize = 6
};

/* ---- NodeInfoRecord: 448 bytes of module storage ---- */
enum {
  kNodeNameOffset = 0, /* char[52], NUL-terminated */
  kNodeNameSize = 52,
  kNodeKindOffset = 52,        /* i32: 1 terminal, 3 output quantity */
  kNodeDescriptionOffset = 56, /* char[308], NUL-terminated, at most 63 characters */
  kNodeDescriptionSize = 308,
  kNodeNatureOffset = 364, /* char[84], NUL-terminated */
  kNodeNatureSize = 84,
  kNodeInfoRecordSize = 448
};
enum { kNodeKindTerminal = 1, kNodeKindOutput = 3 };

/* ---- InstanceBlock: allocated by the host, of the size the CapabilityRecord
 * gives; its layout is the element's own. Every element keeps the instance's
 * name in it, in a field of this width, which the instance-name request fills. */
enum { kInstanceNameSize = 260 };

/* ---- SimulatorBlock: the host's control block for one instance ---- */
enum {
  kSimulatorHeaderCountAOffset = 2,     /* u16, written by call type 1 */
  kSimulatorMatrixEntryCountOffset = 4, /* u16, the element's matrix entry count, written by call type 1 */
  kSimulatorHeaderCountBOffset = 6,     /* u16, written by call type 1 */
  kSimulatorVectorHandleOffset = 8,     /* handle of the VectorBlock */
  kSimulatorValueOffsetAt = 18,         /* u16, byte offset of the element's variable values */
  kSimulatorRhsOffsetAt = 30,           /* u16, byte offset of the element's right-hand sides */
  kSimulatorMatrixHandleOffset = 32,    /* handle of the MatrixBlock */
  kSimulatorFirstIndexOffsetAt = 40,    /* u16, byte offset of the first index array */
  kSimulatorSecondIndexOffsetAt = 42,   /* u16, byte offset of the second index array */
  kSimulatorMatrixValueOffsetAt = 44,   /* u16, byte offset of the value array */
  kSimulatorBlockUsedSize = 46,         /* bytes the module may touch: 0 .. 45 */
  kSimulatorBlockSize = 64,             /* bytes a host allocates for it */
  /* The host's own bytes, never read or written by the module: 0-1, 16-17,
   * 20-29 and everything from kSimulatorBlockUsedSize on. */
  kSimulatorHostBytesAOffset = 0,
  kSimulatorHostBytesASize = 2,
  kSimulatorHostBytesBOffset = 16,
  kSimulatorHostBytesBSize = 2,
  kSimulatorHostBytesCOffset = 20,
  kSimulatorHostBytesCSize = 10,
  kSimulatorHostTailOffset = kSimulatorBlockUsedSize
};

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ROTATIONAL_GROUND_MODULE_INTERFACE_H */
