/*
 * The boundary between a host simulator and a model module: the five entry
 * points, the two host callbacks, the call types, the result codes, the byte
 * layouts of every record and block the two sides exchange (but for the
 * InstanceBlock, whose layout is each element's own; the ground's is in
 * rotational_ground/ground_instance_block.h), and the rules each side keeps.
 * A module written from this header alone, in C or C++, and built as the
 * five exports of a shared library, is a module of this interface.
 *
 * Plain C, so that hosts and modules in C or C++ can use it. Every multi-byte
 * field is little-endian and may lie at any byte offset, aligned or not:
 * read and write fields by copying bytes (memcpy), never through a cast
 * pointer. "u16" is an unsigned 16-bit, "i32" a signed 32-bit integer, "f64"
 * an IEEE-754 double, "handle" a 64-bit host memory handle.
 *
 * Memory: the host owns every block. A module reaches a block only through
 * its handle: GlobalLock yields a pointer to byte 0 (null on failure), and
 * every lock is released with GlobalUnlock before the call that took it
 * returns, on every path. No pointer into a block is kept across calls; all
 * state of an instance lives in its InstanceBlock, which the host keeps
 * between calls. Offsets that the SimulatorBlock holds are added to the
 * pointer of the block they refer to, never to the SimulatorBlock itself.
 *
 * Failures never stop the host: they are result codes of UDMMain64 and
 * messages through the MessageCallback. Nothing unwinds across the
 * boundary; every entry point returns normally.
 *
 * Threads: the module starts none and calls back only on the caller's
 * thread, inside the call. The interface promises no thread safety; the
 * module-wide state (the two callbacks and the one NodeInfoRecord) is shared
 * by every instance, and ListNodeInfo2 is called by one caller at a time.
 * Open: whether a host drives instances from several threads; this host's
 * simulate drives all from one, its check also tries several at once.
 *
 * Where the interface leaves a point open, it is marked "Open:" below,
 * with the choice of this package's reference host (rotational_host), which
 * is that host's choice and not a rule: another host may choose otherwise.
 */
#ifndef ROTATIONAL_GROUND_MODULE_INTERFACE_H
#define ROTATIONAL_GROUND_MODULE_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An opaque host memory handle (a global-memory handle). 0 means absent.
 * All 64 bits are the handle: a module passes it on whole and never narrows
 * it (this host's check hands out handles with bits set past the low 32). */
typedef void* ModuleMemoryHandle;

/* ---- Callbacks ----
 *
 * Host function that receives a message. `text` is NUL-terminated, at most
 * kMessageBufferSize - 1 characters, and lives only for the duration of the
 * call; the levels are the kMessageLevel values below. Its result is not
 * read. */
typedef int32_t (*MessageCallback)(int32_t level, const char* text);

/* Host function that answers a request. The module always passes
 * kQueryRequest as `request`. `values` points to two 8-byte slots that the
 * caller provides for the length of the call: slot 0 holds the request code as a double (1.0 .. 4.0),
 * slot 1 the request's operand. `target` is the caller's buffer of `size`
 * bytes, into which the host writes its answer. Returns 0 when the host
 * fulfilled the request, non-zero when it did not; whatever the host left
 * in `target` then stays there.
 *
 * Request code 4, the instance name: slot 1 holds the 64-bit pattern of the
 * instance's InstanceBlock handle (copied byte for byte, never converted to
 * a double); `target` is the InstanceBlock's name field and `size` is
 * kInstanceNameSize; the host writes the name, NUL-terminated.
 *
 * Request codes 1, 2 and 3: slot 1 carries nothing. What the host answers is
 * the host's own; the interface only forwards them.
 * Open: what requests 1-3 answer. This host answers each instance's with a
 * text its user gives per instance (simulate: the netlist's module line,
 * request1="200m"; check: --answer 1=TEXT), NUL-terminated, or with failure
 * when there is none or the text and its terminator do not fit `size`. It
 * credits a request to the instance whose UDMMain64 call is running on the
 * calling thread; one made outside a UDMMain64 call fails. This is this
 * host's own convention, not the interface's. */
typedef int32_t (*QueryCallback)(int32_t request, void* target, void* values, int64_t size);

/* Request codes (slot 0 of a request); the callback's `request` argument is
 * always kQueryRequest. */
enum {
  kQueryRequest = 4,
  kRequestCodeHost1 = 1,
  kRequestCodeHost2 = 2,
  kRequestCodeHost3 = 3,
  kRequestCodeInstanceName = 4
};

/* ---- Messages ----
 *
 * Every message is made of the family prefix, the instance's name as its
 * InstanceBlock holds it, the separator and the message proper, formatted
 * into a buffer of kMessageBufferSize bytes: at most 255 characters and the
 * terminator. The interface's own messages are the two of call type 2, at
 * the levels below, with the texts "Error retrieving model instance name !"
 * and "Jacobi matrix index error: \nEnsure that #entries = highest
 * row/column index ! \nTotal index count = %d, #entries = %d !" (the total
 * index count, then matrixEntryCount).
 * Open: how a message that would be longer is shortened; this package's
 * frame cuts the instance name and keeps the prefix and the message proper
 * whole, and never reads the name past its field. And what a module does
 * without a MessageCallback; the frame drops the message.
 * Open: what a host does with a message and its level. This host's
 * simulate shows each on standard error with its level, the instance's name
 * and its netlist line, and goes on; its check provokes the interface's
 * own two and judges their form (for the ground, their exact texts). */
#define MODULE_MESSAGE_FAMILY_PREFIX "Kalvaro - "
#define MODULE_MESSAGE_NAME_SEPARATOR " : "
enum {
  kMessageBufferSize = 256,
  kMessageLevelNameFailure = 2,  /* the instance-name request failed */
  kMessageLevelCountMismatch = 3 /* the declared matrix entry count is not the element's */
};

/* The answers of GetVersionNumber and UDCmodelOpt. */
enum { kInterfaceVersion = 2, kModelOptions = 9 };

/* ---- UDMMain64: call types and results ----
 *
 * Every UDMMain64 call first checks its two handles: with `instance` or
 * `simulator` 0 it returns kResultMissingHandle and locks nothing. It then
 * locks the InstanceBlock, then the SimulatorBlock (a lock that yields no
 * pointer: kResultLockFailed, with the lock already taken released), does
 * the work of its call type, and unlocks the SimulatorBlock, then the
 * InstanceBlock. Call types 2, 3 and 4 also need the VectorBlock and the
 * MatrixBlock: with either handle 0 they return kResultMissingHandle and lock
 * neither; they lock the VectorBlock, then the MatrixBlock, and a lock that
 * yields no pointer gives kResultLockFailed with the other released. Call
 * type 6 needs the VectorBlock alone, by the same rules. Each block is
 * unlocked before the call returns, on every path, and a call that fails
 * this way writes nothing.
 *
 * The element's local variables are numbered by its declarations
 * (ListNodeInfo2's index order): terminals and output quantities alike.
 * Variable l's value is the f64 at valueOffset + 8*l of the VectorBlock, its
 * right-hand side the f64 at rhsOffset + 8*l; matrix entries name variables
 * by these numbers. */
enum {
  /* Initialise: clears the instance's state in its InstanceBlock and writes
   * the three counts of the SimulatorBlock (headerCountA, matrixEntryCount,
   * headerCountB). Locks nothing beyond the two frame blocks. */
  kCallInitialise = 1,
  /* Matrix entries: requests the instance name into the InstanceBlock
   * (code 4), then writes the element's n matrix entries at positions
   * firstEntry .. firstEntry + n - 1 of the MatrixBlock's three arrays
   * (firstEntry is 0; the host gives the arrays room for the
   * matrixEntryCount of call type 1), and records firstEntry, the entry
   * count n and totalIndexCount = firstEntry + n in the InstanceBlock. A failed name request is reported at
   * kMessageLevelNameFailure and the call goes on; a totalIndexCount other
   * than the SimulatorBlock's matrixEntryCount is reported at
   * kMessageLevelCountMismatch, the entries stay written. Returns 0. The
   * VectorBlock's contents are not used.
   * Open: when a module issues requests 1-3; this package's frame issues
   * an element's here, after the name request, for its parameters. */
  kCallStampMatrix = 2,
  /* Evaluate: reads the variable values the host's solution gives, keeps
   * what the element stores of them in its InstanceBlock, and writes the
   * right-hand side of every one of its variables. It may also rewrite the
   * values of its matrix entries (never their indices). The right-hand
   * sides hold whatever was there before, so every one is written.
   * The interface hands an element no time and no step size: its equations
   * are algebraic in its variables (this host integrates its own inertias
   * and springs and gives a module neither). */
  kCallEvaluate = 3,
  /* Block check: locks and unlocks the VectorBlock and the MatrixBlock;
   * nothing is read or written. */
  kCallCheckBlocks = 4,
  /* Output name: writes 1.0 to *result when the NUL-terminated text at
   * `name` is the name of one of the element's output quantities, else 0.0.
   * Locks nothing beyond the two frame blocks. */
  kCallMatchOutputName = 5,
  /* Output value: the f64 at `argument`, truncated toward zero to a 32-bit
   * integer (NaN and values out of range give -2147483648), of which the low
   * 16 bits are the output index, 1 for the first output. Writes the
   * output's value to *result and returns 0, or writes 0.0 and returns
   * kResultBadOutputIndex for an index the element does not have. */
  kCallOutputValue = 6
  /* Any other call type does nothing and returns kResultOk. */
};

/* The result of UDMMain64. */
enum {
  kResultOk = 0,                 /* the call's work was done (also for call types outside 1..6) */
  kResultLockFailed = 28003,     /* a block whose handle was present yielded no pointer when locked */
  kResultBadOutputIndex = 28194, /* call type 6 with an index the element has no output for */
  kResultMissingHandle = 28195   /* the instance or simulator handle, or a block handle the call needs, is 0 */
};
/* Open: what a host does with a result other than kResultOk. This host's
 * simulate ends its run there, naming the instance, the call type and the
 * result; its check judges the result each call should have. */

/* ---- Entry points, by function type ----
 *
 * A host resolves them by these names and calls them through the pointer
 * types; a module declares its definitions with the signature types, so
 * both sides are checked against one list. A module exports these five and
 * nothing else. */
typedef int32_t GetVersionNumberSignature(void);
typedef int32_t UDCmodelOptSignature(void);
/* Stores both callbacks for the life of the module (a later call replaces
 * them) and writes the six CapabilityRecord bytes at `record`; returns 0.
 * Must come before the first UDMMain64 call of type 2.
 * Open: a null `record`; this package's frame writes nothing then. And
 * call type 2 without a UDMInit; the frame counts a missing QueryCallback
 * as a failed name request and drops messages without a MessageCallback. */
typedef int32_t UDMInitSignature(MessageCallback message, QueryCallback query, void* record);
/* Pointer to the module's one NodeInfoRecord filled for the declaration at
 * `index` (0 for the first), or null for an index the element does not
 * declare, negative ones included. A host learns the list by asking from 0
 * upwards until null. The pointer stays valid for the life of the module,
 * but the next call for a valid index overwrites the record: read it first. */
typedef void* ListNodeInfo2Signature(int32_t index);
/* `name` is read only by call type 5, `argument` only by 6, `result` written
 * only by 5 and 6.
 * Open: null pointers there. This package's frame returns
 * kResultMissingHandle with nothing written for a null `result` (5, 6) or
 * `argument` (6), and reads a null `name` (5) as no match (0.0). */
typedef int32_t UDMMain64Signature(int32_t callType, const char* name, const double* argument, double* result,
                                   ModuleMemoryHandle instance, ModuleMemoryHandle simulator);

typedef GetVersionNumberSignature* GetVersionNumberFunction;
typedef UDCmodelOptSignature* UDCmodelOptFunction;
typedef UDMInitSignature* UDMInitFunction;
typedef ListNodeInfo2Signature* ListNodeInfo2Function;
typedef UDMMain64Signature* UDMMain64Function;

/* ---- CapabilityRecord: 6 bytes in host memory, written by UDMInit ----
 * Open: the meaning of the first and third words to a host; this host
 * reports them and reads only the InstanceBlock size. */
enum { kCapabilityFirstWord = 2, kCapabilityThirdWord = 0 };
enum {
  kCapabilityFirstWordOffset = 0,    /* u16, 2 */
  kCapabilityInstanceSizeOffset = 2, /* u16, InstanceBlock size in bytes, which the host allocates per instance */
  kCapabilityThirdWordOffset = 4,    /* u16, 0 */
  kCapabilityRecordSize = 6
};

/* ---- NodeInfoRecord: 448 bytes of module storage ----
 * One static record, zero at load. A call of ListNodeInfo2 for a declared
 * index writes, in the record in place: the name with its terminator, the
 * kind, the description (at most 63 characters) with its terminator, and
 * for a terminal its nature with its terminator. Bytes past each written
 * terminator, and the nature of an output quantity, keep what earlier calls
 * left there. A call for any other index writes nothing.
 * Open: whether a host reads bytes past the terminators; this host does not.
 * Open: what else a list must be. This host's check asks for at least one
 * terminal, names that are neither empty nor declared twice, a nature for
 * every terminal and no kind but the two below, and reads at most 256
 * entries (indices 0-255): a list still going at 255 never ends. */
enum {
  kNodeNameOffset = 0, /* char[52], NUL-terminated */
  kNodeNameSize = 52,
  kNodeKindOffset = 52,        /* i32: kNodeKindTerminal or kNodeKindOutput */
  kNodeDescriptionOffset = 56, /* char[308], NUL-terminated, at most 63 characters */
  kNodeDescriptionSize = 308,
  kNodeNatureOffset = 364, /* char[84], NUL-terminated; "ROTATIONAL_V" for a rotational terminal */
  kNodeNatureSize = 84,
  kNodeInfoRecordSize = 448
};
/* A terminal's variable is its across quantity (for "ROTATIONAL_V" the
 * rotational velocity in rad/s); an output quantity is a variable of the
 * element's own, which call type 6 reports.
 * Open: what a host makes of an output quantity; this host makes each one
 * an unknown of its equations, so the element's matrix entries must
 * determine it (a row of its own), and simulates terminals of nature
 * "ROTATIONAL_V" only. */
enum { kNodeKindTerminal = 1, kNodeKindOutput = 3 };

/* ---- InstanceBlock: allocated by the host, of the size the CapabilityRecord
 * gives; its layout is the element's own. Every
 * element keeps in it the instance's name (a field of kInstanceNameSize
 * bytes that the name request fills) and the i32 bookkeeping of call type 2
 * (firstEntry, entryCount, totalIndexCount).
 * Open: what the block holds before call type 1; a module reads nothing
 * there that it has not written. This host's simulate hands out zeroed
 * blocks, its check blocks filled with guard bytes. */
enum { kInstanceNameSize = 260 };

/* ---- SimulatorBlock: the host's control block for one instance ----
 * The module writes only the three counts (bytes 2-7, in call type 1) and
 * reads the handles and offsets; the host's own bytes are neither read nor
 * written.
 * matrixEntryCount is the number of entries the element writes in call
 * type 2; this host gives the MatrixBlock's arrays room for that many after
 * call type 1 and reads that many after call type 2.
 * Open: headerCountA and headerCountB, counts A and B. The interface gives
 * only the ground's values, 1 and 0, and leaves what they mean to the host.
 * This host reads neither; an element without a reason of its own writes 1
 * and 0 as the ground does (the frame's default). */
enum {
  kSimulatorHeaderCountAOffset = 2,     /* u16, written by call type 1 */
  kSimulatorMatrixEntryCountOffset = 4, /* u16, the element's matrix entry count, written by call type 1 */
  kSimulatorHeaderCountBOffset = 6,     /* u16, written by call type 1 */
  kSimulatorVectorHandleOffset = 8,     /* handle of the VectorBlock; 0 means absent */
  kSimulatorValueOffsetAt = 18,         /* u16, byte offset in the VectorBlock of the variable values (f64 each) */
  kSimulatorRhsOffsetAt = 30,           /* u16, byte offset in the VectorBlock of the right-hand sides (f64 each) */
  kSimulatorMatrixHandleOffset = 32,    /* handle of the MatrixBlock; 0 means absent */
  kSimulatorFirstIndexOffsetAt = 40,    /* u16, byte offset in the MatrixBlock of the first index array (i32 each) */
  kSimulatorSecondIndexOffsetAt = 42,   /* u16, byte offset in the MatrixBlock of the second index array (i32 each) */
  kSimulatorMatrixValueOffsetAt = 44,   /* u16, byte offset in the MatrixBlock of the entry values (f64 each) */
  kSimulatorBlockUsedSize = 46,         /* bytes the module may touch: 0 .. 45 */
  kSimulatorBlockSize = 64,             /* bytes this host allocates for it */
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

/* ---- VectorBlock and MatrixBlock: reached through the two handles ----
 * VectorBlock: the f64 value of variable l at valueOffset + 8*l, its f64
 * right-hand side at rhsOffset + 8*l. MatrixBlock: entry k (counted from
 * firstEntry) is the i32 at firstIndexOffset + 4*k, the i32 at
 * secondIndexOffset + 4*k and the f64 at matrixValueOffset + 8*k; the
 * indices are local variable numbers, the value the coefficient. A module
 * writes only its own entries and its own right-hand sides.
 *
 * Open: where an instance's slots lie. The host chooses the offsets, aligned
 * or not, and may give instances blocks of their own or parts of shared
 * ones; a module reads the handles and offsets from the SimulatorBlock at
 * every call and keeps none of them. This host gives every instance blocks
 * of its own; its check puts the slots at odd offsets, at offset 0 and past
 * offset 32767 (the offsets are unsigned).
 *
 * Open: which index array is the row. This host reads the first index as
 * the equation (row) and the second as the variable (column); an element
 * whose pattern is symmetric, as the ground's, reads the same either way.
 *
 * Open: the equations' sign convention. This host solves, at each time
 * step, A*x = b: x holds one unknown per node (its velocity) and one per
 * output quantity of each instance; A is the sum of every element's
 * entries, an instance's entry added at (row of its first index, column of
 * its second); b is the sum of the right-hand sides, an instance's slot l
 * added to the row of its variable l. A terminal's row is the torque
 * balance of its node: the torques that leave the node through the
 * elements (entries times unknowns) equal the torques driven into it (the
 * right-hand sides). So a damper d from a terminal to the reference is the
 * entry (t, t) = d, and a torque T driven into a terminal is the right-hand
 * side T of its variable.
 *
 * Open: the order of calls. This host's simulate calls GetVersionNumber,
 * UDMInit, ListNodeInfo2 from index 0 until null; then per instance call
 * types 1 and 2, and 5 for each output; call type 3 of every instance at
 * the rest state; and at every time step call type 3 of every instance and
 * a solve, in turn, until the solution settles (an element may be
 * evaluated several times a step); and call type 6 for each output at every
 * sample it writes. It reads the entry values again after every call 3, so
 * an element may change them there. It refuses a module whose
 * GetVersionNumber is not kInterfaceVersion, whose UDMInit returns other
 * than 0 or announces an InstanceBlock of 0 bytes, and an instance whose
 * call type 5 does not give 1.0 for each of its output names or whose
 * entries name a variable it does not have. Its check also calls
 * UDCmodelOpt and call type 4, and calls in other orders on purpose. */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ROTATIONAL_GROUND_MODULE_INTERFACE_H */
