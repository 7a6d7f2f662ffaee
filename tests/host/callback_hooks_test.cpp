// The kit's callbacks under hooks a host program installs, as the checker
// does: the host's own work in every callback lies between one pause and its
// resume, and a name request aimed into the bytes a module was handed in
// place of its InstanceBlock is answered there.
#include "kit/callback_hooks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kit/host_services.h"
#include "rotational_ground/global_memory.h"

namespace rg::host {
namespace {

constexpr std::size_t kBlockSize = 64;

// What the hooks saw, in order: "pause" and "resume(<value>)".
std::vector<std::string> seen;
std::array<unsigned char, kBlockSize> view{};
ModuleMemoryHandle viewed = nullptr;

bool Pause() {
  seen.emplace_back("pause");
  return true;
}
void Resume(bool wasPaused) { seen.push_back(std::string("resume(") + (wasPaused ? "true" : "false") + ")"); }
unsigned char* ViewOf(ModuleMemoryHandle handle) { return handle == viewed ? view.data() : nullptr; }

class CallbackHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    view.fill(0);
    block_ = GlobalAlloc(GHND, kBlockSize);
    ASSERT_NE(block_, nullptr);
    viewed = block_;
    HostServices::Get().SetInstance(block_, {"G1", kBlockSize});
  }
  void TearDown() override {
    InstallCallbackHooks({});
    HostServices::Get().ForgetInstance(block_);
    (void)HostServices::Get().TakeMessages();
    (void)HostServices::Get().TakeQueries();
    (void)GlobalFree(block_);
  }

  // The instance-name request for the block, its name to go to `target`.
  std::int32_t AskName(void* target) {
    unsigned char values[16] = {};
    const double code = kRequestCodeInstanceName;
    std::memcpy(values, &code, sizeof code);
    std::memcpy(values + 8, &block_, sizeof block_);
    return HostServices::Get().queryCallback()(kQueryRequest, target, values, 8);
  }

  ModuleMemoryHandle block_ = nullptr;
};

TEST_F(CallbackHooksTest, EachCallbackRunsBetweenOnePauseAndItsResume) {
  InstallCallbackHooks({&Pause, &Resume, &ViewOf});
  HostServices::Get().messageCallback()(1, "hello");
  (void)AskName(view.data());
  EXPECT_EQ(seen, (std::vector<std::string>{"pause", "resume(true)", "pause", "resume(true)"}));
}

TEST_F(CallbackHooksTest, ANameAimedIntoTheViewIsWrittenThere) {
  InstallCallbackHooks({&Pause, &Resume, &ViewOf});
  EXPECT_EQ(AskName(view.data() + 8), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(view.data() + 8), "G1");
  const std::vector<QueryRecord> queries = HostServices::Get().TakeQueries();
  ASSERT_EQ(queries.size(), 1U);
  EXPECT_TRUE(queries[0].targetInInstance);
  EXPECT_EQ(queries[0].targetOffset, 8U);
}

// The control: without the view hook the same pointer lies outside the
// InstanceBlock, and nothing is written.
TEST_F(CallbackHooksTest, WithoutHooksTheViewIsNoPartOfTheInstance) {
  EXPECT_EQ(AskName(view.data() + 8), 1);
  EXPECT_EQ(view[8], 0);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace rg::host
