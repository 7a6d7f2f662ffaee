// The check as a whole: each group in a child process of its own, the
// lines it sends printed as they are decided, a crash or a hang turned into
// one line for its group, and the summary at the end.
#include "check/checker.h"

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

// The last word of a group's command line when the calls are logged.
constexpr const char* kLogCallsWord = "--log-calls";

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
  void Add(CheckLine line) {
    out_ << FormatLine(line) << '\n';
    out_.flush();
    report_.lines.push_back(std::move(line));
  }

  const std::filesystem::path& path_;
  std::ostream& out_;
  const CheckOptions& options_;
  CheckReport report_;
  ModuleFacts facts_;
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
  if (outcome.ended) return;
  const bool first = &groupSpec == &Groups().front();
  CheckLine line;
  line.name = first && !report_.loaded ? "load" : groupSpec.name;
  line.group = groupSpec.name;
  std::ostringstream limit;
  limit << options_.timeLimit;
  if (!outcome.started) {
    line.verdict = Verdict::kFail;
    line.problems.push_back({Aspect::kHost, "this host could not run the group: " + outcome.how});
  } else if (outcome.timedOut) {
    line.verdict = Verdict::kFail;
    line.problems.push_back({Aspect::kHang,
                             running + " did not return within " + limit.str() +
                                 " s; the group's process was stopped and its other checks did not run"});
  } else if (groupSpec.crashNote != nullptr) {
    line.verdict = Verdict::kNote;
    line.detail = std::string(groupSpec.crashNote) + " (" + outcome.how + " in " + running + ")";
  } else if (first && !report_.loaded) {
    line.verdict = Verdict::kFail;
    line.problems.push_back({Aspect::kLoad, Utf8FromPath(path_) + " crashed while being loaded: " + outcome.how});
  } else {
    line.verdict = Verdict::kFail;
    line.problems.push_back({Aspect::kCrash, "the module crashed in " + running + ": " + outcome.how +
                                                 "; the group's other checks did not run"});
  }
  Add(std::move(line));
}

CheckReport GroupRunner::Run() {
  const std::vector<GroupSpec>& groups = Groups();
  RunOne(groups.front());
  if (!report_.loaded) {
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
  WriteSummary(report_, out_);
  return std::move(report_);
}

}  // namespace

CheckReport CheckModule(const std::filesystem::path& path, std::ostream& out, const CheckOptions& options) {
  GroupRunner orchestra(path, out, options);
  return orchestra.Run();
}

int RunCheckGroup(const std::vector<std::string>& arguments) {
  constexpr int kUsage = 64;
  if (arguments.size() < 3 || arguments.size() > 4 || (arguments.size() == 4 && arguments[3] != kLogCallsWord)) {
    return kUsage;
  }
  const std::filesystem::path path = PathFromUtf8(arguments[0]);
  const std::string& group = arguments[1];
  const std::string& facts = arguments[2];
  const bool logCalls = arguments.size() == 4;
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
