// Loads the built module by path and resolves the five entry points by
// name, as a host does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "rotational_ground/global_memory.h"
#include "rotational_ground/ground_instance_block.h"

namespace {

// Opens the built module and runs one instance through looked-up pointers alone, so a missing or
// misnamed export shows here. SetUp must open the library before Resolve can find a symbol in it,
// and TearDown closes it after the last call.
class LoadedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    library = dlopen(ROTATIONAL_GROUND_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp has failed, and then there is nothing to
    // close.
    if (library != nullptr) dlclose(library);
  }
  template <typename Function>
  Function Resolve(const char* name) {
    void* symbol = dlsym(library, name);
    // ASSERT_NE cannot be used in a function that returns a value; the test's ASSERT_TRUE stops
    // before a null pointer is called.
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Function>(symbol);
  }
  void* library = nullptr;
};

TEST_F(LoadedModule, ResolvesTheEntryPointsAndRunsAnInstance) {
  auto version = Resolve<GetVersionNumberFunction>("GetVersionNumber");
  auto options = Resolve<UDCmodelOptFunction>("UDCmodelOpt");
  auto init = Resolve<UDMInitFunction>("UDMInit");
  auto list = Resolve<ListNodeInfo2Function>("ListNodeInfo2");
  auto main64 = Resolve<UDMMain64Function>("UDMMain64");
  ASSERT_TRUE(version && options && init && list && main64);

  EXPECT_EQ(version(), 2);
  EXPECT_EQ(options(), 9);
  unsigned char capability[kCapabilityRecordSize] = {};
  EXPECT_EQ(init(nullptr, nullptr, capability), 0);
  EXPECT_EQ(capability[2], 0x28);
  int declarations = 0;
  while (list(declarations) != nullptr) ++declarations;
  EXPECT_EQ(declarations, 3);

  HGLOBAL instance = GlobalAlloc(GHND, kGroundInstanceBlockSize);
  // GHND zeroes the block, so its vector and matrix handles are null, which the evaluate call
  // below relies on.
  HGLOBAL simulator = GlobalAlloc(GHND, kSimulatorBlockSize);
  EXPECT_EQ(main64(kCallInitialise, nullptr, nullptr, nullptr, instance, simulator), kResultOk);
  double result = 0.0;
  EXPECT_EQ(main64(kCallMatchOutputName, "M", nullptr, &result, instance, simulator), kResultOk);
  EXPECT_EQ(result, 1.0);
  // No vector or matrix block in this SimulatorBlock.
  EXPECT_EQ(main64(kCallEvaluate, nullptr, nullptr, nullptr, instance, simulator), kResultMissingHandle);
  // The failed call must have released its locks too.
  EXPECT_EQ(GlobalFlags(instance) & GMEM_LOCKCOUNT, 0u);
  EXPECT_EQ(GlobalFlags(simulator) & GMEM_LOCKCOUNT, 0u);
  GlobalFree(instance);
  GlobalFree(simulator);
}

}  // namespace
