/*
 * A damper from its flange to the reference, torque d*w with d = 0.5
 * N*m*s/rad, written in plain C from the installed headers alone: the
 * interface's header for every offset, code and rule, and the global-memory
 * header (the system's on Windows). None of the frame, none of the support
 * library. The package tests build it against each unpacked package and
 * check it, so that the header's text is shown to be enough.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#define DAMPER_EXPORT __declspec(dllexport)
#else
#include "rotational_ground/global_memory.h"
/* Keeps the entry points in the library's dynamic symbol table even when the build hides symbols
   by default. */
#define DAMPER_EXPORT __attribute__((visibility("default")))
#endif

#include "rotational_ground/module_interface.h"

/* The InstanceBlock: the name, the bookkeeping of call type 2, the torque. */
enum {
  kNameOffset = 0,
  /* Each offset is the previous one plus that field's size, so a new field must go before
     kInstanceSize and move everything after it. With a name field of 260 bytes the torque lies at
     272 and the block takes 280 bytes. */
  kFirstEntryOffset = kNameOffset + kInstanceNameSize, /* i32 */
  kEntryCountOffset = kFirstEntryOffset + 4,           /* i32 */
  kTotalIndexCountOffset = kEntryCountOffset + 4,      /* i32 */
  kTorqueOffset = kTotalIndexCountOffset + 4,          /* f64, torque in N*m */
  kInstanceSize = kTorqueOffset + 8
};

/* Variables: the flange's velocity, then the torque Tq. */
enum { kFlange = 0, kTorque = 1, kVariables = 2 };

/* Row W: the torque d*w leaves the flange (the host's equation of the
 * flange's node). Row Tq: Tq - d*w = 0, so that the output is an unknown the
 * host solves for. d = 0.5 N*m*s/rad. */
enum { kEntries = 3 };
/* The three arrays run in parallel: entry k is the row, the column and the coefficient. Entry 2 is
   row Tq, column W, -0.5. At w = 10 rad/s row W carries 5 N*m and row Tq gives Tq - 5 = 0. */
static const int32_t kFirstIndex[kEntries] = {kFlange, kTorque, kTorque};
static const int32_t kSecondIndex[kEntries] = {kFlange, kTorque, kFlange};
static const double kValue[kEntries] = {0.5, 1.0, -0.5};

/* Both callbacks stay null until UDMInit stores them, and each is tested before it is called. */
static MessageCallback messageCallback;
static QueryCallback queryCallback;
/* One record serves every ListNodeInfo2 call, so a caller has to take what it needs before asking
   for the next index. */
static unsigned char nodeInfoRecord[kNodeInfoRecordSize];

/* Fields are copied bytewise because the blocks are raw memory addressed by offset; memcpy needs
   no alignment and breaks no aliasing rule. */
static void Put(unsigned char* block, size_t offset, const void* value, size_t size) {
  memcpy(block + offset, value, size);
}
static void Get(const unsigned char* block, size_t offset, void* value, size_t size) {
  memcpy(value, block + offset, size);
}
/* The terminator is copied too. No field size is checked here, so the text must be known to fit. */
static void PutText(unsigned char* block, size_t offset, const char* text) {
  Put(block, offset, text, strlen(text) + 1);
}

DAMPER_EXPORT int32_t GetVersionNumber(void) { return kInterfaceVersion; }
DAMPER_EXPORT int32_t UDCmodelOpt(void) { return kModelOptions; }

DAMPER_EXPORT int32_t UDMInit(MessageCallback message, QueryCallback query, void* record) {
  /* The record is three consecutive 16-bit words, which is why the block size has to stay below
     65536. */
  const uint16_t words[3] = {kCapabilityFirstWord, kInstanceSize, kCapabilityThirdWord};
  messageCallback = message;
  queryCallback = query;
  if (record != NULL) memcpy(record, words, sizeof words);
  return kResultOk;
}

DAMPER_EXPORT void* ListNodeInfo2(int32_t index) {
  const int32_t kind = index == kFlange ? kNodeKindTerminal : kNodeKindOutput;
  if (index != kFlange && index != kTorque) return NULL;
  PutText(nodeInfoRecord, kNodeNameOffset, index == kFlange ? "W" : "Tq");
  Put(nodeInfoRecord, kNodeKindOffset, &kind, sizeof kind);
  PutText(nodeInfoRecord, kNodeDescriptionOffset, index == kFlange ? "Flange" : "Torque [Nm] from the flange");
  if (index == kFlange) PutText(nodeInfoRecord, kNodeNatureOffset, "ROTATIONAL_V");
  return nodeInfoRecord;
}

/* A message with the family prefix and the instance name; snprintf cuts
 * what does not fit, and the name is read no further than its field. */
static void Report(int32_t level, const unsigned char* instance, const char* body) {
  char text[kMessageBufferSize];
  const char* name = (const char*)(instance + kNameOffset);
  /* The search stops at the field's end, so a name field without a terminator is still printed
     safely through the %.*s precision. */
  const void* end = memchr(name, '\0', kInstanceNameSize);
  const int length = end != NULL ? (int)((const char*)end - name) : kInstanceNameSize;
  if (messageCallback == NULL) return;
  /* Only a negative result, an encoding error, drops the message; a cut text returns the length it
     would have had and is still sent. */
  if (snprintf(text, sizeof text, "%s%.*s%s%s", MODULE_MESSAGE_FAMILY_PREFIX, length, name,
               MODULE_MESSAGE_NAME_SEPARATOR, body) < 0) {
    return;
  }
  (void)messageCallback(level, text);
}

/* The simulator block holds 16-bit offsets that tell where each array starts inside the matrix or
   vector block. */
static uint16_t Offset(const unsigned char* simulator, size_t at) {
  uint16_t offset;
  Get(simulator, at, &offset, sizeof offset);
  return offset;
}

static HGLOBAL Handle(const unsigned char* simulator, size_t at) {
  HGLOBAL handle;
  Get(simulator, at, &handle, sizeof handle);
  return handle;
}

static int32_t StampMatrix(unsigned char* instance, const unsigned char* simulator, unsigned char* matrix,
                           HGLOBAL instanceHandle) {
  double values[2];
  int32_t k;
  const int32_t firstEntry = 0, entryCount = kEntries, totalIndexCount = firstEntry + kEntries;
  uint16_t declared;
  values[0] = kRequestCodeInstanceName;
  /* The handle's bits are copied, not converted: a cast to double would change the pattern the
     host has to read back. */
  memcpy(&values[1], &instanceHandle, sizeof values[1]);
  /* A failed name request is only reported. The matrix is stamped all the same and the call still
     succeeds. */
  if (queryCallback == NULL || queryCallback(kQueryRequest, instance + kNameOffset, values, kInstanceNameSize) != 0) {
    Report(kMessageLevelNameFailure, instance, "Error retrieving model instance name !");
  }
  for (k = 0; k < kEntries; ++k) {
    /* Index arrays advance by 4 bytes per entry and values by 8, so entry 2 goes to +8 in both
       index arrays and to +16 in the value array. */
    const size_t at = (size_t)(firstEntry + k);
    Put(matrix, Offset(simulator, kSimulatorFirstIndexOffsetAt) + 4 * at, &kFirstIndex[k], 4);
    Put(matrix, Offset(simulator, kSimulatorSecondIndexOffsetAt) + 4 * at, &kSecondIndex[k], 4);
    Put(matrix, Offset(simulator, kSimulatorMatrixValueOffsetAt) + 8 * at, &kValue[k], 8);
  }
  Put(instance, kFirstEntryOffset, &firstEntry, 4);
  Put(instance, kEntryCountOffset, &entryCount, 4);
  Put(instance, kTotalIndexCountOffset, &totalIndexCount, 4);
  /* The count comparison comes after the stamping and only produces a message; it does not change
     the result. */
  Get(simulator, kSimulatorMatrixEntryCountOffset, &declared, sizeof declared);
  if (totalIndexCount != declared) {
    char body[160];
    (void)snprintf(body, sizeof body,
                   "Jacobi matrix index error: \nEnsure that #entries = highest row/column index ! "
                   "\nTotal index count = %d, #entries = %d !",
                   (int)totalIndexCount, (int)declared);
    Report(kMessageLevelCountMismatch, instance, body);
  }
  return kResultOk;
}

static void Evaluate(unsigned char* instance, const unsigned char* simulator, unsigned char* vector) {
  const double zero = 0.0;
  double torque;
  int32_t l;
  /* Tq is itself an unknown of the system, so the torque is read from the solver's values at index
     1, 8 bytes in, instead of being computed from the velocity. */
  Get(vector, Offset(simulator, kSimulatorValueOffsetAt) + 8 * kTorque, &torque, sizeof torque);
  Put(instance, kTorqueOffset, &torque, sizeof torque);
  /* Both equations are linear without a constant term, so the matrix carries them whole and their
     right-hand sides are zero. */
  for (l = 0; l < kVariables; ++l) Put(vector, Offset(simulator, kSimulatorRhsOffsetAt) + 8 * (size_t)l, &zero, 8);
}

/* Call types 2, 3 and 4: both solver blocks, vector first. */
static int32_t WithSolverBlocks(int32_t callType, unsigned char* instance, const unsigned char* simulator,
                                HGLOBAL instanceHandle) {
  const HGLOBAL vectorHandle = Handle(simulator, kSimulatorVectorHandleOffset);
  const HGLOBAL matrixHandle = Handle(simulator, kSimulatorMatrixHandleOffset);
  unsigned char* vector;
  unsigned char* matrix;
  int32_t result = kResultOk;
  if (vectorHandle == NULL || matrixHandle == NULL) return kResultMissingHandle;
  vector = (unsigned char*)GlobalLock(vectorHandle);
  matrix = (unsigned char*)GlobalLock(matrixHandle);
  /* One lock may have succeeded while the other failed, so this path also runs on to the unlocks
     below, which release just what was locked. */
  if (vector == NULL || matrix == NULL) {
    result = kResultLockFailed;
  } else if (callType == kCallStampMatrix) {
    result = StampMatrix(instance, simulator, matrix, instanceHandle);
  } else if (callType == kCallEvaluate) {
    Evaluate(instance, simulator, vector);
  }
  if (matrix != NULL) (void)GlobalUnlock(matrixHandle);
  if (vector != NULL) (void)GlobalUnlock(vectorHandle);
  return result;
}

static int32_t OutputValue(const unsigned char* instance, const unsigned char* simulator, const double* argument,
                           double* result) {
  const HGLOBAL vectorHandle = Handle(simulator, kSimulatorVectorHandleOffset);
  /* Stays in place for NaN and for values that do not fit; its low 16 bits are 0, which is no
     valid output index. */
  int32_t truncated = INT32_MIN;
  uint16_t index;
  double value = 0.0;
  if (argument == NULL || result == NULL || vectorHandle == NULL) return kResultMissingHandle;
  /* The vector block is locked but not read: the value comes from the torque that Evaluate stored
     in the instance. */
  if (GlobalLock(vectorHandle) == NULL) return kResultLockFailed;
  if (*argument > -2147483649.0 && *argument < 2147483648.0) truncated = (int32_t)*argument;
  /* Only the low 16 bits count: 1.9 truncates to 1 and is accepted, 65537.0 also becomes 1, and
     -1.0 becomes 65535 and is refused with a value of 0.0. */
  index = (uint16_t)(uint32_t)truncated;
  if (index == 1) Get(instance, kTorqueOffset, &value, sizeof value);
  *result = value;
  (void)GlobalUnlock(vectorHandle);
  return index == 1 ? kResultOk : kResultBadOutputIndex;
}

DAMPER_EXPORT int32_t UDMMain64(int32_t callType, const char* name, const double* argument, double* result,
                                ModuleMemoryHandle instanceHandle, ModuleMemoryHandle simulatorHandle) {
  unsigned char* instance;
  unsigned char* simulator;
  int32_t code = kResultOk;
  if (instanceHandle == NULL || simulatorHandle == NULL) return kResultMissingHandle;
  /* Both blocks are locked for the whole call and released at the single exit after the switch, so
     a case must break and not return. */
  instance = (unsigned char*)GlobalLock(instanceHandle);
  if (instance == NULL) return kResultLockFailed;
  simulator = (unsigned char*)GlobalLock(simulatorHandle);
  if (simulator == NULL) {
    (void)GlobalUnlock(instanceHandle);
    return kResultLockFailed;
  }
  switch (callType) {
    case kCallInitialise: {
      const uint16_t counts[3] = {1, kEntries, 0};
      const double zero = 0.0;
      /* Lets an output request that comes before the first evaluation read 0.0. */
      Put(instance, kTorqueOffset, &zero, sizeof zero);
      Put(simulator, kSimulatorHeaderCountAOffset, counts, sizeof counts);
      break;
    }
    case kCallStampMatrix:
    case kCallEvaluate:
    case kCallCheckBlocks: code = WithSolverBlocks(callType, instance, simulator, instanceHandle); break;
    case kCallMatchOutputName:
      /* The answer is the output index that OutputValue accepts, 1.0 for an exact "Tq"; another
         name or a null one gives 0.0, still with kResultOk. */
      if (result == NULL) {
        code = kResultMissingHandle;
      } else {
        *result = name != NULL && strcmp(name, "Tq") == 0 ? 1.0 : 0.0;
      }
      break;
    case kCallOutputValue: code = OutputValue(instance, simulator, argument, result); break;
    /* Call types not handled above do nothing and succeed. */
    default: break;
  }
  (void)GlobalUnlock(simulatorHandle);
  (void)GlobalUnlock(instanceHandle);
  return code;
}
