// A host that evaluates instances in parallel calls UDMMain64 for different
// instances from several threads at once. The module keeps all per-instance
// state in the InstanceBlock, so each instance keeps its own torque and
// name; under ThreadSanitizer (preset tsan) this test also shows that the
// module shares nothing between such calls but what it only reads.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "module_harness.h"
#include "rotational_ground/ground_instance_block.h"

namespace rg::test {
namespace {

// Read-only once the threads start: each instance's name by its handle.
std::map<HGLOBAL, std::string> names;

std::int32_t QuietMessage(std::int32_t, const char*) { return 0; }

std::int32_t AnswerByHandle(std::int32_t, void* target, void* values, std::int64_t size) {
  HGLOBAL handle = nullptr;
  std::memcpy(&handle, static_cast<unsigned char*>(values) + 8, sizeof handle);
  const auto found = names.find(handle);
  if (found == names.end() || static_cast<std::int64_t>(found->second.size()) >= size) return 1;
  std::memcpy(target, found->second.c_str(), found->second.size() + 1);
  return 0;
}

TEST(ParallelInstances, EachKeepsItsOwnTorqueAndNameAcrossThreads) {
  constexpr std::size_t kThreads = 4;
  constexpr int kRounds = 500;
  std::vector<std::unique_ptr<InstanceBlocks>> instances;
  names.clear();
  for (std::size_t i = 0; i < kThreads; ++i) {
    instances.push_back(std::make_unique<InstanceBlocks>(i % 2 == 0 ? kAlignedOffsets : kOddOffsets));
    names[instances.back()->instance] = "parallel_" + std::to_string(i);
  }
  UDMInit(&QuietMessage, &AnswerByHandle, nullptr);

  std::array<int, kThreads> wrong{};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const InstanceBlocks& blocks = *instances[i];
      const std::uint16_t valueOffset = i % 2 == 0 ? kAlignedOffsets.value : kOddOffsets.value;
      (void)blocks.Call(kCallInitialise);
      (void)blocks.Call(kCallStampMatrix);
      const double index = 1.0;
      for (int round = 0; round < kRounds; ++round) {
        const double torque = static_cast<double>(i) * 1000.0 + round;
        InstanceBlocks::Edit(blocks.vector, [&](Bytes& bytes) { Put(bytes, valueOffset + 16u, torque); });
        double value = 0.0;
        if (blocks.Call(kCallEvaluate) != kResultOk ||
            blocks.Call(kCallOutputValue, nullptr, &index, &value) != kResultOk || value != torque) {
          ++wrong[i];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (std::size_t i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(names[instances[i]->instance]);
    EXPECT_EQ(wrong[i], 0);
    const Bytes instance = Snapshot(instances[i]->instance);
    EXPECT_STREQ(reinterpret_cast<const char*>(instance.data() + kGroundInstanceNameOffset),
                 names[instances[i]->instance].c_str());
    instances[i]->ExpectAllUnlocked();
  }
}

}  // namespace
}  // namespace rg::test
