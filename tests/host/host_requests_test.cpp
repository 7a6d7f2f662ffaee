// What this host answers to requests 1-3: the text given for the instance
// whose UDMMain64 call runs on the asking thread, its own before the one
// given for every instance, whole with its terminator or not at all; and
// failure outside any call, for a request without a text, and for a text
// that does not fit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "kit/host_services.h"
#include "rotational_ground/global_memory.h"

namespace rg::host {
namespace {

constexpr std::size_t kBlockSize = 64;

class HostRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (HGLOBAL& block : blocks_) {
      block = GlobalAlloc(GHND, kBlockSize);
      ASSERT_NE(block, nullptr);
    }
    HostServices::Get().SetInstance(blocks_[0], {"M1", kBlockSize, 0, true, {"200m", std::nullopt, "first"}});
    HostServices::Get().SetInstance(blocks_[1], {"M2", kBlockSize, 0, true, {"7", std::nullopt, std::nullopt}});
  }
  void TearDown() override {
    HostServices::Get().SetAnswersForAll({});
    for (HGLOBAL block : blocks_) {
      HostServices::Get().ForgetInstance(block);
      (void)GlobalFree(block);
    }
    (void)HostServices::Get().TakeQueries();
  }

  // Request `code` for a text of `size` bytes, as the support library's
  // wrappers make it; what the host wrote, if it answered.
  struct Answer {
    std::int32_t result;
    std::string text;
  };
  static Answer Ask(std::int32_t code, std::int64_t size = 32) {
    unsigned char values[16] = {};
    const double slot0 = code;
    std::memcpy(values, &slot0, sizeof slot0);
    char target[64];
    std::memset(target, 'x', sizeof target);
    const std::int32_t result = HostServices::Get().queryCallback()(kQueryRequest, target, values, size);
    return {result, result == 0 ? std::string(target) : std::string()};
  }

  HGLOBAL blocks_[2] = {};
};

TEST_F(HostRequestsTest, ARequestOutsideAnyCallFails) { EXPECT_NE(Ask(1).result, 0); }

TEST_F(HostRequestsTest, EachRequestIsCreditedToTheInstanceWhoseCallRunsOnItsThread) {
  const InstanceCall call(blocks_[0]);
  EXPECT_EQ(Ask(1).text, "200m");
  {
    const InstanceCall inner(blocks_[1]);
    EXPECT_EQ(Ask(1).text, "7");
  }
  EXPECT_EQ(Ask(1).text, "200m") << "the outer call is the thread's again";
  // Another thread, within a call of the other instance, meanwhile.
  std::string other;
  std::thread([&] {
    const InstanceCall theirs(blocks_[1]);
    other = Ask(1).text;
  }).join();
  EXPECT_EQ(other, "7");
}

TEST_F(HostRequestsTest, AnInstancesOwnTextComesBeforeTheOneForEveryInstance) {
  HostServices::Get().SetAnswersForAll({"all1", "all2", std::nullopt});
  const InstanceCall call(blocks_[1]);
  EXPECT_EQ(Ask(1).text, "7");
  EXPECT_EQ(Ask(2).text, "all2");
  EXPECT_NE(Ask(3).result, 0) << "neither the instance nor every instance has a text for request 3";
}

TEST_F(HostRequestsTest, ATextIsWrittenWholeWithItsTerminatorOrTheRequestFails) {
  const InstanceCall call(blocks_[0]);
  struct Case {
    std::int32_t code;
    std::int64_t size;
    bool answered;
  };
  // "first" is 5 characters: it needs 6 bytes.
  for (const Case& c :
       {Case{3, 6, true}, Case{3, 5, false}, Case{3, 0, false}, Case{3, -1, false}, Case{2, 32, false}}) {
    SCOPED_TRACE("request " + std::to_string(c.code) + ", size " + std::to_string(c.size));
    const Answer answer = Ask(c.code, c.size);
    EXPECT_EQ(answer.result == 0, c.answered);
    if (c.answered) {
      EXPECT_EQ(answer.text, "first");
    }
  }
}

}  // namespace
}  // namespace rg::host
