// The check as a whole: each group in a child process of its own, the
// lines it sends printed as they are decided, a crash or a hang turned into
// one line for its group, and the summary at the end.
#include "check/checker.h"

#include <cctype>
#include <sstream>

#include "child_process.h"
#include "groups.h"
#include "kit/host_services.h"
#include "kit/platform_paths.h"
#include "lock_trace.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace rg::host {
namespace {

// The words of a group's command line after its module, group and facts:
// the calls are logged, and each answer to requests 1-3 the check was given.
constexpr const char* kLogCallsWord = "--log-calls";
constexpr const char* kAnswerWord = "--answer";

// Runs `groupSpec` on a freshly loaded module, sending its records to `send`.
void RunGroup(const std::filesystem::path& path, const GroupSpec& groupSpec, const ModuleFacts& facts, bool logCalls,
              const RecordSink& send) {
  std::ostringstream logText;
  CallLog log(logCalls ? &logText : nullptr);
  CallLog* logPointer = logCalls ? &log : nullptr;
  const auto flushLog = [&] {
    if (!logCalls || logText.str().empty()) return;
    send('G', logText.str());
    logText.str({});
  };
  const RecordSink sink = [&](char kind, const std::string& payload) {
    if (kind == 'C') flushLog();
    send(kind, payload);
  };
  const ScopedServiceLog serviceLog(logPointer);
  const bool first = &groupSpec == &Groups().front();
  std::string error;
  sink('C', "the library's loading");
  std::optional<ModuleApi> api = ModuleApi::Load(path, logPointer, error);
  if (!api) {
    if (!first) return;
    const bool loaded = error.rfind("is a library but lacks", 0) == 0;
    CheckLine load{
        "load", Verdict::kPass, Utf8FromPath(path) + " loads as a library of this platform", {}, groupSpec.name};
    if (loaded) {
      sink('L', EncodeLine(load));
      sink('L', EncodeLine({"entry points",
                            Verdict::kFail,
                            "",
                            {{Aspect::kEntryPoints, Utf8FromPath(path) + " " + error}},
                            groupSpec.name}));
    } else {
      sink('L', EncodeLine(
                    {"load", Verdict::kFail, "", {{Aspect::kLoad, Utf8FromPath(path) + " " + error}}, groupSpec.name}));
    }
    flushLog();
    return;
  }
  (void)InstallLockTrace(api->library());
  GroupContext context(*api, facts, sink, groupSpec.name);
  if (first) {
    context.Pass("load", Utf8FromPath(path) + " (" + api->library().description() + ")");
    context.Pass("entry points", "GetVersionNumber, UDCmodelOpt, UDMInit, ListNodeInfo2 and UDMMain64 are exported");
  }
  if (!groupSpec.bare) {
    HostServices& services = HostServices::Get();
    // Room past the six bytes: a module that writes more is the first
    // group's to report, not a fault of this host's memory.
    unsigned char record[4 * kCapabilityRecordSize] = {};
    context.Running("UDMInit");
    (void)api->UDMInit(services.messageCallback(), services.queryCallback(), record);
  }
  groupSpec.run(context);
  flushLog();
}

class GroupRunner {
 public:
  GroupRunner(const std::filesystem::path& path, std::ostream& out, const CheckOptions& options)
      : path_(path), out_(out), options_(options) {}

  CheckReport Run();

 private:
  void RunOne(const GroupSpec& groupSpec);
  void EndedEarly(const GroupSpec& groupSpec, const ChildOutcome& outcome, const std::string& running);
  // The crashes, exits and hangs, one line each.
  void AddCuts();
  void Add(CheckLine line) {
    out_ << FormatLine(line, options_.verbose) << '\n';
    out_.flush();
    report_.lines.push_back(std::move(line));
  }

  const std::filesystem::path& path_;
  std::ostream& out_;
  const CheckOptions& options_;
  CheckReport report_;
  ModuleFacts facts_;
  // A crash, an exit or a hang, and every group it cut short.
  struct Cut {
    std::string key;
    CheckLine line;
    std::vector<std::string> groups;
  };
  std::vector<Cut> cuts_;
};

void GroupRunner::RunOne(const GroupSpec& groupSpec) {
  const bool logCalls = options_.log != nullptr && options_.log->enabled();
  std::vector<WireRecord> records;
  ChildOutcome outcome;
  if (ChildrenAvailable(options_.hostProgram)) {
    ChildRequest request;
    request.job = [&](ChildChannel& channel) {
      RunGroup(path_, groupSpec, facts_, logCalls,
               [&channel](char kind, const std::string& payload) { channel.Send(kind, payload); });
    };
    request.program = options_.hostProgram;
    request.arguments = {kCheckGroupCommand, Utf8FromPath(path_), groupSpec.name, EncodeFacts(facts_)};
    if (logCalls) request.arguments.push_back(kLogCallsWord);
    for (std::size_t i = 0; i < options_.answers.size(); ++i) {
      if (!options_.answers[i]) continue;
      request.arguments.push_back(kAnswerWord);
      request.arguments.push_back(std::to_string(i + 1) + "=" + *options_.answers[i]);
    }
    request.timeLimit = options_.timeLimit;
    outcome = RunChild(request);
  } else {
    std::string stream;
    RunGroup(path_, groupSpec, facts_, logCalls, [&stream](char kind, const std::string& payload) {
      stream += std::string(1, kind) + " " + (kind == 'L' || kind == 'F' ? payload : HexEncode(payload)) + "\n";
    });
    outcome.records = ParseRecords(stream);
    outcome.ended = true;
  }
  std::string running;
  for (const WireRecord& record : outcome.records) {
    switch (record.kind) {
      case 'C': running = record.payload; break;
      case 'G':
        if (options_.log != nullptr && options_.log->stream() != nullptr) *options_.log->stream() << record.payload;
        break;
      case 'F': (void)DecodeFacts(record.payload, facts_); break;
      case 'L': {
        CheckLine line;
        if (DecodeLine(record.payload, line)) {
          line.group = groupSpec.name;
          if (line.name == "entry points" && line.verdict == Verdict::kPass) report_.loaded = true;
          Add(std::move(line));
        }
        break;
      }
      default: break;
    }
  }
  if (options_.log != nullptr && options_.log->stream() != nullptr) options_.log->stream()->flush();
  if (!outcome.ended) EndedEarly(groupSpec, outcome, running);
}

// What a call is in a cause: "call 4" whatever the group's words after it,
// so that the same crash in call 4 of several groups is one cause.
std::string CallOf(const std::string& running) {
  if (running.rfind("call ", 0) != 0) return running;
  std::size_t end = 5;
  if (end < running.size() && running[end] == '-') ++end;
  while (end < running.size() && std::isdigit(static_cast<unsigned char>(running[end])) != 0) ++end;
  return running.substr(0, end);
}

void GroupRunner::EndedEarly(const GroupSpec& groupSpec, const ChildOutcome& outcome, const std::string& running) {
  const bool first = &groupSpec == &Groups().front();
  CheckLine line;
  line.name = first && !report_.loaded ? "load" : groupSpec.name;
  line.group = groupSpec.name;
  line.verdict = Verdict::kFail;
  std::ostringstream limit;
  limit << options_.timeLimit;
  if (!outcome.started) {
    line.problems.push_back({Aspect::kHost, "this host could not run the group: " + outcome.how});
  } else if (groupSpec.crashNote != nullptr && !outcome.timedOut) {
    line.verdict = Verdict::kNote;
    line.detail = std::string(groupSpec.crashNote) + " (" + outcome.how + " in " + running + ")";
    line.brief = "the module crashed: " + outcome.how;
  } else if (first && !report_.loaded && !outcome.timedOut) {
    line.problems.push_back({Aspect::kLoad, Utf8FromPath(path_) + " crashed while being loaded: " + outcome.how});
  } else {
    // A crash, an exit or a hang: one line for each cause, once every group
    // has run, naming all it kept from running.
    const Aspect aspect = outcome.timedOut ? Aspect::kHang : Aspect::kCrash;
    const std::string key = std::string(AspectName(aspect)) + "|" + outcome.how + "|" + CallOf(running);
    for (Cut& cut : cuts_) {
      if (cut.key != key) continue;
      cut.groups.push_back(groupSpec.name);
      return;
    }
    line.problems.push_back({aspect, outcome.timedOut ? running + " did not return within " + limit.str() +
                                                            " s; the group's process was stopped"
                                                      : "the module crashed in " + running + ": " + outcome.how});
    cuts_.push_back({key, std::move(line), {groupSpec.name}});
    return;
  }
  Add(std::move(line));
}

void GroupRunner::AddCuts() {
  for (Cut& cut : cuts_) {
    std::string groups;
    for (std::size_t i = 1; i < cut.groups.size(); ++i) {
      groups += (i == 1 ? "" : i + 1 == cut.groups.size() ? " and " : ", ") + cut.groups[i];
    }
    cut.line.problems.front().text += "; not run because of it: the rest of the group " + cut.groups.front() +
                                      (groups.empty() ? "" : ", and the groups " + groups);
    Add(std::move(cut.line));
  }
  cuts_.clear();
}

CheckReport GroupRunner::Run() {
  const std::vector<GroupSpec>& groups = Groups();
  RunOne(groups.front());
  if (!report_.loaded) {
    AddCuts();
    WriteSummary(report_, out_);
    return std::move(report_);
  }
  if (!facts_.usable) {
    Add({"UDMMain64 calls",
         Verdict::kSkip,
         "not run: the checks above give no InstanceBlock size or declaration list to run them on",
         {},
         "interface"});
  }
  for (std::size_t i = 1; i < groups.size(); ++i) {
    const GroupSpec& groupSpec = groups[i];
    if (!facts_.usable && !groupSpec.bare) continue;
    if (groupSpec.groundOnly && !facts_.ground) {
      Add({groupSpec.name, Verdict::kSkip, "not the ground element: its own checks do not apply", {}, groupSpec.name});
      continue;
    }
    RunOne(groupSpec);
  }
  AddCuts();
  WriteSummary(report_, out_);
  return std::move(report_);
}

}  // namespace

CheckReport CheckModule(const std::filesystem::path& path, std::ostream& out, const CheckOptions& options) {
  HostServices::Get().SetAnswersForAll(options.answers);
  GroupRunner orchestra(path, out, options);
  return orchestra.Run();
}

std::string AnswerWordProblem(const std::string& word) {
  const bool valid = word.size() >= 2 && word[0] >= '1' && word[0] <= '3' && word[1] == '=';
  return valid ? std::string() : std::string("is not N=TEXT with N 1, 2 or 3");
}

HostRequestAnswers ReadAnswerWords(const std::vector<std::string>& words) {
  HostRequestAnswers answers = {};
  for (const std::string& word : words) {
    if (!AnswerWordProblem(word).empty()) continue;
    answers[static_cast<std::size_t>(word[0] - '1')] = word.substr(2);
  }
  return answers;
}

int RunCheckGroup(const std::vector<std::string>& arguments) {
  constexpr int kUsage = 64;
  if (arguments.size() < 3) return kUsage;
  const std::filesystem::path path = PathFromUtf8(arguments[0]);
  const std::string& group = arguments[1];
  const std::string& facts = arguments[2];
  bool logCalls = false;
  std::vector<std::string> answerWords;
  for (std::size_t i = 3; i < arguments.size(); ++i) {
    if (arguments[i] == kLogCallsWord && i == 3) {
      logCalls = true;
    } else if (arguments[i] == kAnswerWord && i + 1 < arguments.size() && AnswerWordProblem(arguments[i + 1]).empty()) {
      answerWords.push_back(arguments[++i]);
    } else {
      return kUsage;
    }
  }
  HostServices::Get().SetAnswersForAll(ReadAnswerWords(answerWords));
#if defined(_WIN32)
  ChildChannel channel(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE)));
#else
  ChildChannel channel(1);
#endif
  ContainCrashes(&channel);
  ModuleFacts decoded;
  (void)DecodeFacts(facts, decoded);
  for (const GroupSpec& groupSpec : Groups()) {
    if (groupSpec.name != group) continue;
    RunGroup(path, groupSpec, decoded, logCalls,
             [&channel](char kind, const std::string& payload) { channel.Send(kind, payload); });
    channel.Send('E', "");
    return 0;
  }
  return kUsage;
}

}  // namespace rg::host
