#include "sweep_command.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/sweep_folder.h"
#include "cli/sweep_plan.h"
#include "kit/output_file.h"
#include "kit/platform_paths.h"
#include "kit/text.h"
#include "simulate/netlist.h"
#include "simulate/run_inputs.h"
#include "sweep_jobs.h"
#include "usage.h"

namespace rg::host {
namespace {

constexpr const char* kJobsName = "jobs";

// The failed points named in the closing message; the index lists them all.
constexpr std::size_t kFailedPointsNamed = 10;

// Each line of a point's messages, in one write, after "point K: ", so that
// the lines of points running at the same time stay whole and tell whose
// they are; the last line is kept, as the point's failure.
class PointLines final : public std::streambuf {
 public:
  PointLines(std::ostream& out, std::string prefix) : out_(out), prefix_(std::move(prefix)) {}
  ~PointLines() override { Finish(); }
  PointLines(const PointLines&) = delete;
  PointLines& operator=(const PointLines&) = delete;

  // Writes a last line that has no line break.
  void Finish() {
    if (!line_.empty()) Emit();
  }
  const std::string& lastLine() const { return last_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    Put(traits_type::to_char_type(c));
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i) Put(text[i]);
    return count;
  }

 private:
  void Put(char c) {
    if (c != '\n') {
      line_ += c;
      return;
    }
    Emit();
  }
  void Emit() {
    out_ << (prefix_ + line_ + "\n") << std::flush;
    if (!line_.empty()) last_ = line_;
    line_.clear();
  }

  std::ostream& out_;
  std::string prefix_;
  std::string line_;
  std::string last_;
};

// A command line that asks for what cannot be done: said as simulate says
// it, with kExitUsage.
class SweepUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the request names on its command line, read once: the sweeps, the
// folder, and the netlist's text when it comes from standard input, which
// every point then reads again.
struct Study {
  std::optional<SweepPlan> plan;
  std::filesystem::path folder;
  std::optional<std::string> standardInput;
};

bool EndsInSeparator(const std::string& text) {
  return !text.empty() &&
         (text.back() == '/' || text.back() == static_cast<char>(std::filesystem::path::preferred_separator));
}

std::filesystem::path StudyFolder(const SimulateRequest& request) {
  if (request.csvPath.empty() || IsStandardStream(request.csvPath)) {
    throw SweepUsage("--sweep writes a CSV for each point into a folder: name it with -o DIR/");
  }
  if (!request.plotPath.empty()) throw SweepUsage("--plot draws one run; a sweep writes a CSV for each point");
  std::filesystem::path folder = PathFromUtf8(request.csvPath);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(folder, error);
  if (std::filesystem::exists(status) ? !std::filesystem::is_directory(status) : !EndsInSeparator(request.csvPath)) {
    throw SweepUsage("-o " + request.csvPath + ": a sweep writes a folder of CSVs; name a folder, as DIR/");
  }
  return folder;
}

constexpr const char* kStandardInputName = "standard input";

// The netlist on standard input, read once for every point, and no more of
// it than a netlist may hold: beyond that, or when the stream fails, the
// netlist reader says why.
std::string ReadStandardInput(std::istream& in) {
  std::string text;
  std::array<char, std::size_t{1} << 16> block{};
  while (in && text.size() <= kMaxNetlistBytes) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    text.append(block.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) (void)ReadNetlistStream(in, kStandardInputName, ".");
  if (text.size() > kMaxNetlistBytes) {
    std::istringstream whole(text);
    (void)ReadNetlistStream(whole, kStandardInputName, ".");
  }
  return text;
}

Netlist ReadStudyNetlist(const SimulateRequest& request, const Study& study,
                         const std::vector<ParameterSetting>& settings) {
  if (!study.standardInput) return ReadNetlistFile(PathFromUtf8(request.netlist), settings);
  std::istringstream in(*study.standardInput);
  return ReadNetlistStream(in, kStandardInputName, ".", settings);
}

std::vector<ParameterSetting> SettingsOf(const SimulateRequest& request) {
  std::vector<ParameterSetting> settings;
  for (const std::string& text : request.settings) settings.push_back(ParseParameterSetting(text));
  return settings;
}

// Adds the files `netlist` reads that `inputs` lacks.
void AddInputs(const Netlist& netlist, const SimulateRequest& request, std::vector<RunInput>& inputs) {
  for (RunInput& input : RunInputs(netlist, request.netlist)) {
    const auto same = [&input](const RunInput& known) { return known.path == input.path; };
    if (std::none_of(inputs.begin(), inputs.end(), same)) inputs.push_back(std::move(input));
  }
}

// Each value of each sweep read into the netlist once, beside the --set
// settings, so that a value the parameter cannot take is refused before
// any point runs. Gives every file the points read, those a swept value
// names (a pwl source's file=) among them.
std::vector<RunInput> CheckSweptValues(const SimulateRequest& request, const Study& study) {
  const std::vector<ParameterSetting> settings = SettingsOf(request);
  std::vector<RunInput> inputs;
  AddInputs(ReadStudyNetlist(request, study, settings), request, inputs);
  for (const Sweep& sweep : study.plan->sweeps()) {
    for (const std::string& value : sweep.values) {
      std::vector<ParameterSetting> trial = settings;
      trial.push_back({sweep.element, sweep.key, value});
      try {
        AddInputs(ReadStudyNetlist(request, study, trial), request, inputs);
      } catch (const InputError& error) {
        throw SweepUsage("--sweep " + sweep.text + ": the value " + Quote(value) + ": " +
                         (error.file() == kSettingOrigin ? error.cause() : std::string(error.what())));
      }
    }
  }
  return inputs;
}

Study ReadStudy(const SimulateRequest& request) {
  if (request.sweeps.empty()) throw SweepUsage("--jobs and --point run the points of a --sweep; give one");
  if (request.point != 0 && request.jobs != 0) {
    throw SweepUsage("--point runs one point alone; --jobs runs them all; give one or the other");
  }
  Study study;
  std::vector<Sweep> sweeps;
  try {
    for (const std::string& text : request.sweeps) sweeps.push_back(ParseSweep(text));
    study.plan.emplace(std::move(sweeps), SettingsOf(request));
  } catch (const SweepError& error) {
    throw SweepUsage(error.what());
  }
  if (request.point < 0 || static_cast<unsigned long long>(request.point) > study.plan->points()) {
    throw SweepUsage("--point " + std::to_string(request.point) + ": the sweep has points 1 to " +
                     std::to_string(study.plan->points()));
  }
  study.folder = StudyFolder(request);
  if (IsStandardStream(request.netlist)) {
    study.standardInput = ReadStandardInput(request.input != nullptr ? *request.input : std::cin);
  }
  return study;
}

std::string SettingText(const ParameterSetting& setting) {
  return setting.element + "." + setting.key + "=" + setting.value;
}

// Runs point `point` here, into its CSV or its failure's record.
int RunPoint(const SimulateRequest& request, const Study& study, std::size_t point, std::ostream& out,
             std::ostream& err) {
  SimulateRequest run = request;
  run.sweeps.clear();
  run.jobs = 0;
  run.point = 0;
  run.progress = false;
  run.csvPath = Utf8FromPath(PointCsvPath(study.folder, point));
  for (const ParameterSetting& setting : study.plan->Settings(point)) run.settings.push_back(SettingText(setting));
  std::optional<std::istringstream> input;
  if (study.standardInput) run.input = &input.emplace(*study.standardInput);

  PointLines lines(err, "point " + std::to_string(point) + ": ");
  std::ostream pointErr(&lines);
  const int status = SimulateCommand(run, out, pointErr);
  lines.Finish();
  if (status == kExitOk) {
    ClearPointFailure(study.folder, point);
    return kExitOk;
  }
  const std::string message = lines.lastLine().empty() ? "simulate ended with exit status " + std::to_string(status)
                                                       : lines.lastLine();
  RecordPointFailure(study.folder, point, message);
  return kExitFailed;
}

std::string PointList(std::vector<std::size_t> points) {
  std::sort(points.begin(), points.end());
  std::string text;
  for (std::size_t i = 0; i < points.size() && i < kFailedPointsNamed; ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(points[i]);
  }
  return points.size() > kFailedPointsNamed ? text + ", ..." : text;
}

}  // namespace

void DefineSweepOptions(CLI::App& command, SimulateRequest& request) {
  command
      .add_option("--sweep", request.sweeps,
                  "ELEMENT.PARAM=V1,V2,... or ELEMENT.PARAM=FROM:TO:COUNT[:log]: run the netlist once for each "
                  "value (a module's requestN=TEXT too), into -o DIR/ as point-K.csv and index.csv; several make "
                  "a grid, numbered from 1, the last sweep changing fastest; a value that holds commas or colons "
                  "goes in brackets (T1.points=[0:0,1:2],[0:0,1:4]); repeatable")
      ->allow_extra_args(false);
  command
      .add_option("--" + std::string(kJobsName), request.jobs,
                  "Run this many points of a sweep at a time, each in a process of its own (default: the "
                  "machine's cores)")
      ->check(WholeNumberAtLeast("--jobs", 1));
  command
      .add_option("--" + std::string(kPointName), request.point,
                  "Run point K of a sweep alone, into DIR/point-K.csv, and rebuild DIR/index.csv from the points "
                  "there: one machine's share of a study")
      ->check(WholeNumberAtLeast("--point", 1));
  command.add_flag("--" + std::string(kIndexByCallerName), request.indexByCaller)->group("");
}

std::vector<std::string> PointOptions(const CLI::App& command) {
  std::vector<std::string> options;
  for (const CLI::Option* option : command.get_options()) {
    if (option->count() == 0 || option->get_lnames().empty()) continue;
    const std::string& name = option->get_lnames().front();
    if (name == kJobsName || name == kPointName || name == kIndexByCallerName) continue;
    if (option->get_type_size() == 0) {
      for (std::size_t i = 0; i < option->count(); ++i) options.push_back("--" + name);
      continue;
    }
    for (const std::string& value : option->results()) {
      std::string word = "--";
      word += name;
      word += "=";
      word += value;
      options.push_back(std::move(word));
    }
  }
  return options;
}

bool IsSweep(const SimulateRequest& request) {
  return !request.sweeps.empty() || request.jobs != 0 || request.point != 0;
}

int SweepCommand(const SimulateRequest& request, std::ostream& out, std::ostream& err) {
  try {
    const Study study = ReadStudy(request);
    // A point that --jobs runs was judged with the others by its caller.
    if (!request.indexByCaller) {
      const std::vector<RunInput> inputs = CheckSweptValues(request, study);
      std::error_code error;
      std::filesystem::create_directories(study.folder, error);
      if (error) throw OutputError("-o " + request.csvPath + ": the folder cannot be made (" + error.message() + ")");
      for (const std::filesystem::path& file : SweepFilesPresent(study.folder, *study.plan)) {
        RefuseInputAsOutput(Utf8FromPath(file), "-o", "the sweep's files", inputs);
      }
    }

    if (request.point != 0) {
      const int status = RunPoint(request, study, static_cast<std::size_t>(request.point), out, err);
      if (!request.indexByCaller) WriteSweepIndex(study.folder, *study.plan);
      return status;
    }
    const std::vector<std::size_t> failed = RunPointProcesses(request, study.folder, study.plan->points(),
                                                              study.standardInput, err);
    WriteSweepIndex(study.folder, *study.plan);
    if (failed.empty()) return kExitOk;
    err << "simulate: " << failed.size() << " of " << study.plan->points() << " points failed (" << PointList(failed)
        << "); " << Utf8FromPath(SweepIndexPath(study.folder)) << " gives each one's message\n";
  } catch (const SweepUsage& error) {
    err << "simulate: " << Escaped(error.what()) << '\n';
    return kExitUsage;
  } catch (const InputError& error) {
    err << Escaped(error.what()) << '\n';
  } catch (const OutputError& error) {
    err << "simulate: " << Escaped(error.what()) << '\n';
  }
  return kExitFailed;
}

}  // namespace rg::host
