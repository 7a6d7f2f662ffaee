// What every group of checks works with: the loaded module, what it
// declared, and where its lines go.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "check/report.h"
#include "kit/declarations.h"
#include "kit/module_api.h"

namespace rg::host {

// What the checker learnt about the module before the first UDMMain64 call.
struct ModuleFacts {
  std::size_t instanceSize = 0;
  std::vector<Declaration> declarations;
  std::vector<std::size_t> outputVariables;  // the variable of output k + 1
  // It declares the ground element's terminals and output, so the checks of
  // what the ground computes apply.
  bool ground = false;
  bool usable = false;  // an InstanceBlock size and a list that ends

  std::size_t variables() const { return declarations.size(); }
};

std::string EncodeFacts(const ModuleFacts& facts);
bool DecodeFacts(const std::string& text, ModuleFacts& facts);

// Whether the declarations are the ground element's: GND and Nul of the
// rotational nature, then the output M.
bool DeclaresGround(const std::vector<Declaration>& declarations);

// Sends a record to whoever runs the group: the parent process, or the
// checker itself when the group runs in its process.
using RecordSink = std::function<void(char kind, const std::string& payload)>;

class GroupContext {
 public:
  GroupContext(const ModuleApi& api, ModuleFacts facts, RecordSink sink, std::string group)
      : api_(api), facts_(std::move(facts)), sink_(std::move(sink)), group_(std::move(group)) {}

  const ModuleApi& api() const { return api_; }
  const ModuleFacts& facts() const { return facts_; }
  ModuleFacts& facts() { return facts_; }
  const std::string& group() const { return group_; }

  void Emit(CheckLine line);
  void Pass(const std::string& name, const std::string& detail);
  // `brief`: the detail in a few words, for the report's default form.
  void Note(const std::string& name, const std::string& detail, const std::string& brief);
  void Skip(const std::string& name, const std::string& detail);
  // Whether the module is the ground element, so that the ground's own rule
  // `name` binds it; otherwise the rule's SKIP line, with `why` the choice
  // is the element's own.
  bool GroundRuleApplies(const std::string& name, const std::string& why);
  // PASS with `detail` when there are no problems, else FAIL with them.
  void Judge(const std::string& name, std::vector<Problem> problems, const std::string& detail);
  // An open choice: NOTE with `detail`, or FAIL when the module broke the
  // contract on the way.
  void Probe(const std::string& name, std::vector<Problem> problems, const std::string& detail,
             const std::string& brief);
  void SendFacts();

  // The call about to run, so that a crash or a hang names it.
  void Running(const std::string& call);
  // A heading in the call log.
  void LogNote(const std::string& text);

  // Whether the module's lock calls reach the host's wrappers: unknown until
  // a call that must lock has run.
  enum class Tracing { kUnknown, kSeen, kUnseen };
  Tracing tracing() const { return tracing_; }
  void SetTracing(Tracing tracing) { tracing_ = tracing; }

 private:
  const ModuleApi& api_;
  ModuleFacts facts_;
  RecordSink sink_;
  std::string group_;
  Tracing tracing_ = Tracing::kUnknown;
};

}  // namespace rg::host
