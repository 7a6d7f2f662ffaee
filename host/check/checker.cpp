// The check as a whole: each group in a child process of its own, the
// lines it sends printed as they are decided, a crash or a hang turned into
// one line for its group, and the summary at the end.
#include "check/checker.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <sstream>

#include "child_process.h"
#include "groups.h"
#include "kit/host_services.h"
#include "kit/module_api.h"
#include "kit/platform_paths.h"
#include "kit/text.h"
#include "lock_trace.h"

namespace rg::host {
namespace {

// The words of a group's command line after its module, group and facts:
// the calls are logged, and each answer to requests 1-3 the check was given.
constexpr const char* kLogCallsWord = "--log-calls";
constexpr const char* kAnswerWord = "--answer";

// Tells `send` of each call into the module as it starts, while it lives.
class CallProgress {
 public:
  explicit CallProgress(const RecordSink& send) {
    SetCallStartObserver([&send] { send('P', {}); });
  }
  ~CallProgress() { SetCallStartObserver({}); }
  CallProgress(const CallProgress&) = delete;
  CallProgress& operator=(const CallProgress&) = delete;
};

// Runs `groupSpec` on a freshly loaded module, sending its records to `send`,
// which may be called from several threads at once for progress records.
void RunGroup(const std::filesystem::path& path, const GroupSpec& groupSpec, const ModuleFacts& facts, bool logCalls,
              const RecordSink& send) {
  const CallProgress progress(send);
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
  // What the group's process printed, and what was amiss with its records.
  void AddOutput(const GroupSpec& groupSpec, const ChildOutcome& outcome);
  void AddRecordFault(const GroupSpec& groupSpec, const std::string& fault);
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
  // The groups whose process left others running, and how many in all.
  std::vector<std::string> leftGroups_;
  int leftProcesses_ = 0;
  bool containmentSaid_ = false;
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
      // No clock to restart here, and calls may come from several threads.
      if (kind == 'P') return;
      stream += std::string(1, kind) + " " + (kind == 'L' || kind == 'F' ? payload : HexEncode(payload)) + "\n";
    });
    outcome.records = ParseRecords(stream).records;
    outcome.ended = true;
  }
  std::size_t undecoded = 0;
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
        } else {
          ++undecoded;
        }
        break;
      }
      default: break;
    }
  }
  if (options_.log != nullptr && options_.log->stream() != nullptr) options_.log->stream()->flush();
  AddOutput(groupSpec, outcome);
  std::string fault = outcome.recordFault;
  if (undecoded != 0) {
    fault += (fault.empty() ? "" : " and ") + std::to_string(undecoded) +
             (undecoded == 1 ? " line record" : " line records") + " that did not decode";
  }
  if (!outcome.ended) {
    EndedEarly(groupSpec, outcome, running);
  } else if (!fault.empty()) {
    AddRecordFault(groupSpec, fault);
  }
  if (outcome.leftovers > 0) {
    leftGroups_.push_back(groupSpec.name);
    leftProcesses_ += outcome.leftovers;
  }
  if (!outcome.containment.empty() && !containmentSaid_) {
    containmentSaid_ = true;
    Add({"processes of a group",
         Verdict::kNote,
         "the groups ran uncontained (" + outcome.containment +
             "): a process the module starts and leaves running may outlive the check",
         {},
         groupSpec.name,
         "groups ran uncontained: " + outcome.containment});
  }
}

// The text of one output stream as the report shows it: quoted and escaped,
// with how much more there was.
std::string Shown(const std::string& kept, std::size_t bytes, std::size_t limit) {
  const std::string text = kept.substr(0, limit);
  std::string shown = Quote(text);
  if (bytes > text.size()) shown += " and " + std::to_string(bytes - text.size()) + " bytes more";
  return shown;
}

void GroupRunner::AddOutput(const GroupSpec& groupSpec, const ChildOutcome& outcome) {
  if (outcome.outputBytes == 0 && outcome.errorBytes == 0) return;
  // A few words of each by default; the whole of what was kept in full.
  constexpr std::size_t kBriefBytes = 80;
  std::vector<std::string> detail;
  std::vector<std::string> brief;
  if (outcome.outputBytes != 0) {
    detail.push_back("on its standard output " + Shown(outcome.output, outcome.outputBytes, kCapturedBytes));
    brief.push_back("on its standard output " + Shown(outcome.output, outcome.outputBytes, kBriefBytes));
  }
  if (outcome.errorBytes != 0) {
    detail.push_back("on its standard error " + Shown(outcome.errorOutput, outcome.errorBytes, kCapturedBytes));
    brief.push_back("on its standard error " + Shown(outcome.errorOutput, outcome.errorBytes, kBriefBytes));
  }
  const std::string prefix = "the module printed, while this group ran, ";
  Add({"module output (" + std::string(groupSpec.name) + ")",
       Verdict::kNote,
       prefix + Join(detail, "; "),
       {},
       groupSpec.name,
       prefix + Join(brief, "; ")});
}

void GroupRunner::AddRecordFault(const GroupSpec& groupSpec, const std::string& fault) {
  Add({groupSpec.name,
       Verdict::kFail,
       "",
       {{Aspect::kCrash, "the group's records to this host were cut short or garbled (" + fault +
                             "): what the group found may be missing from this report"}},
       groupSpec.name});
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
    std::string text = "the module crashed in " + running + ": " + outcome.how;
    if (outcome.timedOut) {
      text = running + " did not return within " + limit.str() + " s; the group's process was stopped";
    } else if (outcome.channelLost) {
      text = "the module closed the channel of the group's records to this host in " + running;
    }
    line.problems.push_back({aspect, text});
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
  if (!leftGroups_.empty()) {
    const std::string count = std::to_string(leftProcesses_);
    Add({"processes left running",
         Verdict::kFail,
         "",
         {{Aspect::kProcesses, count + (leftProcesses_ == 1 ? " process" : " processes") +
                                   " of the module still ran after its group had ended (in " +
                                   (leftGroups_.size() == 1 ? "the group " : "the groups ") +
                                   Join(leftGroups_, ", ", " and ") + "); this host ended them"}},
         leftGroups_.front()});
    leftGroups_.clear();
  }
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
  std::optional<ChildChannel> parent = ChildChannel::FromParent();
  if (!parent) return kUsage;
  ChildChannel& channel = *parent;
  // What the module prints reaches its pipe as it prints it, even when it
  // crashes next.
  (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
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
