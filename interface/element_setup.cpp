// What an element that reads parameters gets in call type 2: requests 1 to 3
// through the stored QueryCallback, read as parameter text, and messages in
// the frame's own form.
#include <atomic>
#include <cstring>

#include "callback_store.h"
#include "host_requests.h"
#include "rotational_ground/element_description.h"
#include "rotational_support/host_requests.h"
#include "rotational_support/parameter_parser.h"

namespace rg {
namespace {

// The parser keeps one result record for the whole module: a parse and the
// reading of its outcome are one step, taken by one instance at a time.
// Call type 2 runs once per instance, so a spin on a flag costs nothing that
// matters and needs nothing of the system.
std::atomic_flag parsing = ATOMIC_FLAG_INIT;

class ParserTurn {
 public:
  ParserTurn() noexcept {
    while (parsing.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~ParserTurn() { parsing.clear(std::memory_order_release); }
  ParserTurn(const ParserTurn&) = delete;
  ParserTurn& operator=(const ParserTurn&) = delete;
};

std::int32_t RequestText(std::int32_t code, char* text) noexcept {
  const QueryCallback query = StoredQueryCallback();
  if (query == nullptr) return kRequestNoCallback;
  switch (code) {
    case kRequestCodeHost1: return QueryHost1(query, text, kParameterTextSize);
    case kRequestCodeHost2: return QueryHost2(query, text, kParameterTextSize);
    case kRequestCodeHost3: return QueryHost3(query, text, kParameterTextSize);
    default: return kRequestNoCallback;
  }
}

}  // namespace

ParameterAnswer ElementSetup::ReadNumber(std::int32_t code, double& value) const noexcept {
  char text[kParameterTextSize] = {};
  if (RequestText(code, text) != 0) return ParameterAnswer::kNone;
  // A host that filled the buffer without ending the text gave none that can be read.
  if (std::memchr(text, '\0', sizeof text) == nullptr) return ParameterAnswer::kNotANumber;
  const ParserTurn turn;
  ParseParameterText(text);
  const ParsedParameter* parsed = ParsedParameterResult();
  if (parsed->isNumber == 0) return ParameterAnswer::kNotANumber;
  value = parsed->doubleValue;
  return ParameterAnswer::kNumber;
}

void ElementSetup::Report(std::int32_t level, const char* body) const noexcept {
  ReportInstanceMessage(level, nameField_, body);
}

}  // namespace rg
