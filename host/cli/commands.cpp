/*
 * Carries out the check and simulate subcommands on streams the caller passes in, and turns their
 * results into exit statuses. Each output file is claimed before the work starts and committed
 * only after its writer has finished, so a run that stops earlier commits nothing. In simulate,
 * the netlist and its settings are read first, then rows go from Simulate into the CSV writer,
 * alone or paired with a plot writer. The CSV is committed before the plot is finished, which is
 * why a plot that fails still leaves a complete CSV.
 */
#include "cli/commands.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <iostream>
#include <memory>
#include <optional>
#include "check/checker.h"
#include "check/junit.h"
#include "kit/call_log.h"

#include "kit/output_file.h"
#include "kit/platform_paths.h"
#include "simulate/csv_writer.h"
#include "simulate/netlist.h"
#include "simulate/plot.h"
#include "simulate/simulation.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace rg::host {

std::string ProgramPath() {
#if defined(_WIN32)
  char path[MAX_PATH * 2];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // GetModuleFileNameA returns 0 on failure and the buffer's size when the path was cut short (520
  // with MAX_PATH 260). Both give an empty string, so a caller never gets part of a path.
  return length == 0 || length >= sizeof path ? std::string() : std::string(path, length);
#else
  return {};
#endif
}

namespace {

// "N=TEXT" of --answer, N 1, 2 or 3 (the command line has judged the form);
// the last for the same N counts.
HostRequestAnswers ReadAnswers(const std::vector<std::string>& answers) {
  HostRequestAnswers read = {};
  for (const std::string& answer : answers) {
    // Needs at least the two characters "N=". For "2=abc" the index is '2' - '1' = 1 and the text
    // from position 2 is "abc"; "2=" gives an empty text. A digit below '1' wraps to a huge index,
    // which the bound check skips.
    const auto index = static_cast<std::size_t>(answer.front() - '1');
    if (index < read.size()) read[index] = answer.substr(2);
  }
  return read;
}

}  // namespace

int CheckCommand(const CheckRequest& request, std::ostream& out, std::ostream& err) {
  // A child runs its one group and ends here, before the JUnit file and the report, which are left
  // to the process that started it.
  if (!request.childGroup.empty()) {
    return RunCheckGroup(request.module, request.childGroup, request.childFacts, request.logCalls,
                         ReadAnswers(request.answers));
  }
  // The JUnit file's path is refused before the run, and the file is
  // written whole or not at all, as simulate's output is.
  std::optional<OutputFile> junit;
  try {
    // Constructing the OutputFile can throw, so it happens inside the try. Without a path the
    // optional stays empty, and the writing step after the check is skipped.
    if (!request.junitPath.empty()) junit.emplace(request.junitPath, "--junit");
  } catch (const OutputError& error) {
    err << "check: " << error.what() << '\n';
    return kExitFailed;
  }
  CallLog log(request.logCalls ? &err : nullptr);
  CheckOptions options;
  options.timeLimit = request.timeLimit;
  options.verbose = request.verbose;
  options.hostProgram = request.hostProgram;
  options.log = request.logCalls ? &log : nullptr;
  options.answers = ReadAnswers(request.answers);
  const CheckReport report = CheckModule(request.module, out, options);
  // Loading is judged first: a module that did not load gives 2 whatever passed() says. One that
  // loaded gives 0 or 1.
  int status = !report.loaded ? kExitNotLoaded : report.passed() ? kExitOk : kExitFailed;
  if (junit) {
    try {
      const std::unique_ptr<ByteWriter> writer = junit->OpenWriter();
      // A failed Write skips Finish. Either failure is thrown to the handler below, so it is
      // reported in the same form as a failed open or commit, and Commit is not reached.
      if (!writer->Write(JunitXml(report, request.module)) || !writer->Finish()) {
        throw OutputError(junit->Prefix() + "cannot be written (" + writer->Failure() + ")");
      }
      junit->Commit();
    } catch (const OutputError& error) {
      err << "check: " << error.what() << '\n';
      // A report that cannot be written turns success into failure, but a status of 1 or 2 from
      // the check itself is kept.
      if (status == kExitOk) status = kExitFailed;
    }
  }
  return status;
}

namespace {

// The CSV and the plot, fed the same rows.
class BothSinks final : public RowSink {
 public:
  // Both sinks are held by reference and not owned, so they must outlive this object.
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

Netlist ReadRequestedNetlist(const SimulateRequest& request) {
  std::vector<ParameterSetting> settings;
  // Settings are parsed before any input is opened, so a malformed one ends the command without
  // reading the netlist.
  for (const std::string& text : request.settings) settings.push_back(ParseParameterSetting(text));
  if (!IsStandardStream(request.netlist)) return ReadNetlistFile(request.netlist, settings);
  std::istream& in = request.input != nullptr ? *request.input : std::cin;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw InputError("standard input", 0, "could not be read to its end");
  // Text from a stream has no folder of its own, so the current folder is passed in its place.
  return ParseNetlist(text.str(), "standard input", ".", settings);
}

// Whether two output paths name one file (the same path, or one reached
// through a link or another spelling).
bool SameFile(const std::string& first, const std::string& second) {
  if (first == second) return true;
  std::error_code error;
  // weakly_canonical resolves the part of a path that exists and normalises the rest, so an output
  // not yet created can be compared too. If /tmp/x is a plain folder, "/tmp/x/../a.csv" matches
  // "/tmp/a.csv". A path that cannot be resolved counts as different.
  const std::filesystem::path a = std::filesystem::weakly_canonical(first, error);
  if (error) return false;
  const std::filesystem::path b = std::filesystem::weakly_canonical(second, error);
  return !error && a == b;
}

}  // namespace

int SimulateCommand(const SimulateRequest& request, std::ostream& out, std::ostream& err) {
  const bool csvToStream = request.csvPath.empty() || IsStandardStream(request.csvPath);
  PlotFormat plotFormat = PlotFormat::kPng;
  if (!request.plotPath.empty()) {
    // Both outputs would otherwise be put in place under one path. With the CSV on the stream
    // there is nothing to compare.
    if (!csvToStream && SameFile(request.csvPath, request.plotPath)) {
      err << "simulate: --plot " << request.plotPath
          << ": is the CSV's own path (-o); give the plot a file of its own\n";
      return kExitFailed;
    }
    // plotFormat is handed over along with the path, and what it holds after this call is the
    // format PlotWriter gets.
    const std::string problem = PlotPathProblem(request.plotPath, plotFormat);
    if (!problem.empty()) {
      err << "simulate: --plot " << request.plotPath << ": " << problem << '\n';
      return kExitFailed;
    }
  }
  IntegrationMethod method = IntegrationMethod::kBackwardEuler;
  if (request.method == "bdf2") {
    method = IntegrationMethod::kBdf2;
  } else if (request.method != "euler") {
    err << "simulate: --method " << request.method << ": the methods are euler (backward Euler) and bdf2\n";
    return kExitFailed;
  }
  if (request.every < 1) {
    err << "simulate: --every " << request.every << ": keeps every K-th sample, K at least 1\n";
    return kExitFailed;
  }

  CallLog log(request.logCalls ? &err : nullptr);
  try {
    const Netlist netlist = ReadRequestedNetlist(request);
    // Both outputs are judged before the run, so that a path that cannot be
    // written costs no simulation.
    std::optional<OutputFile> csvFile;
    if (!csvToStream) csvFile.emplace(request.csvPath, "-o");
    std::optional<OutputFile> plotFile;
    std::optional<std::filesystem::path> gnuplot;
    if (!request.plotPath.empty()) {
      gnuplot = FindProgram("gnuplot");
      // A missing gnuplot does not stop the run: plotFile and plot stay empty, the CSV is still
      // written, and the status at the end is kExitPlotNotDrawn.
      if (gnuplot) plotFile.emplace(request.plotPath, "--plot");
    }

    const std::unique_ptr<ByteWriter> writer = csvFile ? csvFile->OpenWriter() : StreamWriter(out);
    CsvWriter csv(*writer, csvFile ? csvFile->Prefix() : "standard output: ");
    std::optional<PlotWriter> plot;
    // plotFile is set only when gnuplot was found, so both dereferences are valid here.
    if (plotFile) plot.emplace(*gnuplot, *plotFile, plotFormat, request.netlist);
    std::optional<BothSinks> both;
    if (plot) both.emplace(csv, *plot);

    SimulationOptions options;
    options.log = request.logCalls ? &log : nullptr;
    options.messages = &err;
    options.progress = &err;
    options.progressOnTerminal = request.progressOnTerminal;
    options.method = method;
    options.every = request.every;
    options.only = request.only;
    // The two arms have unrelated types, so one is cast to RowSink& to give the conditional a
    // common type.
    Simulate(netlist, options, both ? static_cast<RowSink&>(*both) : csv);
    // Finish has to come before Commit, so that the file is put in place with its last rows. An
    // exception from Simulate or Finish skips the commit.
    csv.Finish();
    if (csvFile) csvFile->Commit();

    if (request.plotPath.empty()) return kExitOk;
    if (!plot) {
      err << "simulate: --plot: gnuplot is not installed (not found on PATH), so " << request.plotPath
          << " was not drawn; the CSV is complete\n";
      return kExitPlotNotDrawn;
    }
    std::string error;
    if (!plot->Finish(error)) {
      err << "simulate: --plot: " << error << ", so " << request.plotPath << " was not drawn; the CSV is complete\n";
      return kExitPlotNotDrawn;
    }
    return kExitOk;
  } catch (const InputError& error) {
    err << error.what() << '\n';
  } catch (const OutputError& error) {
    err << "simulate: " << error.what() << '\n';
  }
  return kExitFailed;
}

}  // namespace rg::host
