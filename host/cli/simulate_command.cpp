// simulate: its options and its run.
#include "cli/simulate_command.h"

#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "command_table.h"
#include "kit/call_log.h"
#include "kit/output_file.h"
#include "kit/platform_paths.h"
#include "kit/text.h"
#include "simulate/csv_writer.h"
#include "simulate/netlist.h"
#include "simulate/plot.h"
#include "simulate/run_inputs.h"
#include "simulate/simulation.h"
#include "sweep_command.h"
#include "usage.h"

namespace rg::host {

const std::vector<ExitStatus>& SimulateExitStatuses() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. DefineSimulate writes the help footer from this same list.
  static const std::vector<ExitStatus> statuses = {
      {kExitOk, "done"},
      {kExitFailed, "bad input or a failed run or write, no CSV file put in place (a sweep: a point failed)"},
      {kExitPlotNotDrawn, "CSV written, plot not drawn"},
      {kExitUsage, "the command line is wrong"},
  };
  return statuses;
}

namespace {

// The CSV and the plot, fed the same rows.
class BothSinks final : public RowSink {
 public:
  // Keeps references only: the CSV writer and the plot writer must both live until the run is
  // over. The first sink gets each call before the second, so if the first throws, the second does
  // not see that row.
  BothSinks(RowSink& first, RowSink& second) : first_(first), second_(second) {}
  void Begin(const std::vector<std::string>& columns) override {
    first_.Begin(columns);
    second_.Begin(columns);
  }
  void Row(const std::vector<double>& values) override {
    first_.Row(values);
    second_.Row(values);
  }

 private:
  RowSink& first_;
  RowSink& second_;
};

// Used for the option's check and for the rule's message. BrokenRule compares with its own
// literals, so a word added here alone would still be refused there.
const std::vector<std::string>& MethodWords() {
  static const std::vector<std::string> words = {"euler", "bdf2"};
  return words;
}

Netlist ReadRequestedNetlist(const SimulateRequest& request) {
  std::vector<ParameterSetting> settings;
  // Each setting is parsed before the netlist is opened. The same list then goes to the file
  // reader or the stream reader, so --set works alike for both.
  for (const std::string& text : request.settings) settings.push_back(ParseParameterSetting(text));
  if (!IsStandardStream(request.netlist)) return ReadNetlistFile(PathFromUtf8(request.netlist), settings);
  return ReadNetlistStream(request.input != nullptr ? *request.input : std::cin, "standard input", ".", settings);
}

// Whether two output paths name one file (the same path, or one reached
// through a link or another spelling).
bool SameFile(const std::string& first, const std::string& second) {
  if (first == second) return true;
  std::error_code error;
  // Works for outputs that do not exist yet, since only the existing part of the path has to be
  // resolved. Any error answers false, which leaves a bad path to be reported when the file is
  // opened.
  const std::filesystem::path a = std::filesystem::weakly_canonical(PathFromUtf8(first), error);
  if (error) return false;
  const std::filesystem::path b = std::filesystem::weakly_canonical(PathFromUtf8(second), error);
  return !error && a == b;
}

// The run's status once its CSV is complete: the plot drawn, or why not.
int DrawnPlotStatus(const SimulateRequest& request, std::optional<PlotWriter>& plot, std::ostream& err) {
  // Call this only after the CSV has been finished and committed, because its messages promise a
  // complete CSV. An empty plot with a path requested can only mean that gnuplot was not found, as
  // every other obstacle has ended the run by then.
  if (request.plotPath.empty()) return kExitOk;
  if (!plot) {
    err << "simulate: --plot: gnuplot is not installed (not found on PATH), so " << request.plotPath
        << " was not drawn; the CSV is complete\n";
    return kExitPlotNotDrawn;
  }
  std::string error;
  // Drawing is completed here, after the run. A failure costs only the plot: the status is 2 and
  // the committed CSV stays in place.
  if (!plot->Finish(error)) {
    err << "simulate: --plot: " << error << ", so " << request.plotPath << " was not drawn; the CSV is complete\n";
    return kExitPlotNotDrawn;
  }
  return kExitOk;
}

// As with the method words, BrokenRule and SimulateCommand name these values themselves, so a new
// start state has to be added in all three places.
const std::vector<std::string>& StartWords() {
  static const std::vector<std::string> words = {"rest", "steady"};
  return words;
}

// The command line lets no other values through; a caller of its own gets
// the same rules. The rule the request breaks, or empty and its method.
std::string BrokenRule(const SimulateRequest& request, IntegrationMethod& method) {
  // method is written only for "bdf2". For "euler" it keeps what the caller put there, so the
  // caller must start it as kBackwardEuler.
  if (request.method == "bdf2") {
    method = IntegrationMethod::kBdf2;
  } else if (request.method != "euler") {
    return OneOfRule("--method", MethodWords(), request.method);
  }
  if (request.start != "rest" && request.start != "steady") {
    return OneOfRule("--start", StartWords(), request.start);
  }
  if (request.every < 1) return AtLeastRule("--every", 1);
  // The negated comparison also catches NaN, for which >= is false; infinity is caught by
  // isfinite. Zero passes, because it selects the fixed step, while -1 is refused.
  if (!(request.tolerance >= 0.0) || !std::isfinite(request.tolerance)) {
    return PositiveRule("--tolerance", FormatDouble(request.tolerance));
  }
  return {};
}

}  // namespace

int SimulateCommand(const SimulateRequest& request, std::ostream& out, std::ostream& err) {
  // A sweep leaves before any check below, so none of the path and option rules in this function
  // are applied to it here.
  if (IsSweep(request)) return SweepCommand(request, out, err);
  const bool csvToStream = request.csvPath.empty() || IsStandardStream(request.csvPath);
  PlotFormat plotFormat = PlotFormat::kPng;
  if (!request.plotPath.empty()) {
    // Compared before anything is opened, and only when the CSV has a file of its own.
    if (!csvToStream && SameFile(request.csvPath, request.plotPath)) {
      err << "simulate: --plot " << request.plotPath
          << ": is the CSV's own path (-o); give the plot a file of its own\n";
      return kExitFailed;
    }
    const std::string problem = PlotPathProblem(PathFromUtf8(request.plotPath), plotFormat);
    if (!problem.empty()) {
      err << "simulate: --plot " << request.plotPath << ": " << problem << '\n';
      return kExitFailed;
    }
  }
  IntegrationMethod method = IntegrationMethod::kBackwardEuler;
  const std::string broken = BrokenRule(request, method);
  if (!broken.empty()) {
    err << "simulate: " << broken << '\n';
    // A broken option rule gives kExitUsage (64), while the plot path problems above give
    // kExitFailed (1).
    return kExitUsage;
  }

  CallLog log(request.logCalls ? &err : nullptr);
  try {
    const Netlist netlist = ReadRequestedNetlist(request);
    // The inputs are gathered from the parsed netlist, so this check has to wait for the parse. It
    // must still come before the OutputFile objects are made, so that an output naming one of the
    // run's own inputs is refused before that path is claimed.
    const std::vector<RunInput> inputs = RunInputs(netlist, request.netlist);
    if (!csvToStream) RefuseInputAsOutput(request.csvPath, "-o", "the CSV", inputs);
    if (!request.plotPath.empty()) RefuseInputAsOutput(request.plotPath, "--plot", "the plot", inputs);
    // Both outputs are judged before the run, so that a path that cannot be
    // written costs no simulation.
    std::optional<OutputFile> csvFile;
    if (!csvToStream) csvFile.emplace(PathFromUtf8(request.csvPath), "-o");
    std::optional<OutputFile> plotFile;
    std::optional<std::filesystem::path> gnuplot;
    if (!request.plotPath.empty()) {
      gnuplot = FindProgram("gnuplot");
      // The plot file is claimed only if there is a program to draw it. Otherwise the run goes on
      // for the CSV alone.
      if (gnuplot) plotFile.emplace(PathFromUtf8(request.plotPath), "--plot");
    }

    // The declaration order from here matters: csv uses *writer, plot uses *plotFile, and both
    // refers to csv and *plot. Locals are destroyed in reverse, so each one outlives its users.
    const std::unique_ptr<ByteWriter> writer = csvFile ? csvFile->OpenWriter() : StreamWriter(out);
    CsvWriter csv(*writer, csvFile ? csvFile->Prefix() : "standard output: ");
    std::optional<PlotWriter> plot;
    if (plotFile) plot.emplace(*gnuplot, *plotFile, plotFormat, request.netlist);
    std::optional<BothSinks> both;
    if (plot) both.emplace(csv, *plot);

    SimulationOptions options;
    options.log = request.logCalls ? &log : nullptr;
    options.messages = &err;
    // Turning progress off silences only the progress; messages still go to err.
    options.progress = request.progress ? &err : nullptr;
    options.progressOnTerminal = request.progressOnTerminal;
    options.method = method;
    options.every = request.every;
    options.only = request.only;
    options.tolerance = request.tolerance;
    // BrokenRule has let only "rest" and "steady" through, so anything but "steady" is "rest"
    // here.
    options.start = request.start == "steady" ? StartState::kSteady : StartState::kRest;
    SimulationStats stats;
    // Simulate gets a pointer to this local, and the counts are read after it returns.
    options.stats = &stats;
    // The cast gives both arms the type RowSink&, as BothSinks and CsvWriter have no common type
    // of their own.
    Simulate(netlist, options, both ? static_cast<RowSink&>(*both) : csv);
    csv.Finish();
    // Reached only when the run and the last write have succeeded; an exception before this line
    // leaves the file uncommitted.
    if (csvFile) csvFile->Commit();
    // The counts are reported only for a run with a tolerance. They go to err, so a CSV on the
    // output stream is not mixed with them.
    if (request.tolerance > 0.0) {
      err << "simulate: " << stats.steps << " steps taken, " << stats.rejected << " rejected, " << stats.factorisations
          << " factorisations\n";
    }

    return DrawnPlotStatus(request, plot, err);
  } catch (const InputError& error) {
    // A message may carry what a module declared or the system said of it.
    err << Escaped(error.what()) << '\n';
  } catch (const OutputError& error) {
    // Output errors get the command's name in front, while input errors are printed as they are.
    // Both handlers then fall through to kExitFailed.
    err << "simulate: " << Escaped(error.what()) << '\n';
  }
  return kExitFailed;
}

// Binds the options to a request on the heap, because the parser fills its fields after this
// function has returned. The returned function holds a share of the request and so keeps it alive,
// but it holds command by reference, so the command must outlive it.
CommandRun DefineSimulate(CLI::App& command) {
  auto request = std::make_shared<SimulateRequest>();
  command.add_option("NETLIST", request->netlist, "Path of the netlist; - reads it from standard input")->required();
  command.add_option("-o,--output", request->csvPath,
                     "Write the CSV to this file (put in place only when the run succeeds) instead of stdout; - is "
                     "stdout");
  command.add_option("--plot", request->plotPath,
                     "Also draw the series into this file with gnuplot, in the format its extension names (.png, "
                     ".svg, .pdf)");
  command
      .add_option("--method", request->method,
                  "euler: backward Euler, first order (the default); bdf2: second order, no ringing after a step "
                  "either")
      ->check(OneOf("--method", MethodWords()));
  command
      .add_option("--start", request->start,
                  "rest: every velocity, angle and torque 0 at t = 0 (the default); steady: the operating point "
                  "with the sources at t = 0, inertias carrying no torque and springs their twist")
      ->check(OneOf("--start", StartWords()));
  // Leaving the option out keeps the field at 0.0, which means the fixed step and no step counts
  // at the end.
  command
      .add_option("--tolerance", request->tolerance,
                  "TOL: steps of their own length, each local error held to TOL·(1 + |x|) at every inertia's "
                  "velocity and spring's twist; the netlist's step is then the output interval and the longest step")
      ->check(PositiveNumber("--tolerance"));
  command.add_option("--every", request->every, "Write every K-th sample only (and the last); K at least 1")
      ->check(WholeNumberAtLeast("--every", 1));
  // Commas split one argument into several names, and extra arguments are off so that the next
  // word is not taken as another name: "--only a,b net.txt" gives a and b, and net.txt is left for
  // NETLIST.
  command
      .add_option("--only", request->only,
                  "Write only these columns after time: node names and INSTANCE.OUTPUT, separated by commas")
      ->delimiter(',')
      ->allow_extra_args(false);
  // Each --set takes exactly one value, for the same reason, and repeated ones are collected in
  // the order given.
  command
      .add_option("--set", request->settings,
                  "ELEMENT.PARAM=VALUE: use VALUE for a parameter of the netlist (tran.step, tran.stop too); "
                  "repeatable")
      ->allow_extra_args(false);
  command.add_flag("--log-calls", request->logCalls,
                   "Print every entry-point call and callback with arguments and result (stderr)");
  DefineSweepOptions(command, *request);
  command.footer("The netlist format is described in the user's guide, user-guide.md in the package's documents. " +
                 DescribeExitStatuses(SimulateExitStatuses()));
  return [request, &command](std::ostream& out, std::ostream& err) {
    // These two are filled in when the command runs, not when it is defined: PointOptions reads
    // the options as given, which are known only after parsing.
    request->progressOnTerminal = StandardErrorIsTerminal();
    request->pointOptions = PointOptions(command);
    return SimulateCommand(*request, out, err);
  };
}

}  // namespace rg::host
