//===- BenchReport.cpp - The morva-bench-report command -------------------===//
//
// Runs every scheduler over the generated families and sizes, next to the two
// references (the in-repo longest path and CLP's dual simplex) on the same
// problem, each run in a forked child with a time and a memory limit, and
// prints time, peak memory, ratios and growth exponents. Then modulo-schedules
// the real HLS loops and prints per suite how many were scheduled, verified
// and reached II = MII.
//
// Usage: morva-bench-report [--sizes=100,1000,10000] [--families=all|none|a,b]
//          [--schedulers=a,b] [--time-limit=S] [--mem-limit-mib=M]
//          [--min-time=S] [--seed=N] [--loops=DIR] [--no-loops]
//          [--loop-time-limit=S] [--loop-scheduler=modulo|cyclic]
//          [--list-loops] [--markdown]
//
//===----------------------------------------------------------------------===//

#include "BenchGraph.h"
#include "Generator.h"
#include "HLSLoops.h"
#include "Instance.h"
#include "References.h"
#include "Runner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/utsname.h>
#include <unistd.h>

using namespace morva::bench;

#ifndef MORVA_DEFAULT_LOOPS_DIR
// The guard lets the build supply its own folder. This fallback is a relative path, so it resolves
// against the directory the command is started from, and `--loops=DIR` replaces either one.
#define MORVA_DEFAULT_LOOPS_DIR "../shared/benchmarks/hls-loops"
#endif

namespace {

// Filled once by `parseOptions` and then passed around as const. The generated families use
// `limits` and the real loops use `loopLimits`, so the two time limits and measuring times can
// differ while `--mem-limit-mib` sets both.
struct Options {
  std::vector<unsigned> sizes = {100, 1000, 10000};
  // Holds the addresses of the entries that `getFamilies()` and `findFamily` hand out, so those
  // entries have to outlive the options.
  std::vector<const FamilyInfo *> families;
  std::vector<SchedulerKind> schedulers; // empty: all that fit
  RunLimits limits;
  RunLimits loopLimits;
  uint64_t seed = 1;
  std::string loopsDir = MORVA_DEFAULT_LOOPS_DIR;
  bool loops = true;
  bool listLoops = false;
  bool markdown = false;
  /// The schedulers of the real loops: the modulo ones, or cyclic (which
  /// ignores the resources and is compared with the recurrence bound alone).
  std::vector<SchedulerKind> loopSchedulers = {SchedulerKind::ModuloSimplex,
                                               SchedulerKind::SDC};
};

// Splits at commas and drops empty items: "a,,b," gives a and b, and an empty text gives an empty
// list. Callers therefore never see an empty name or number.
std::vector<std::string> splitList(const std::string &text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty())
      items.push_back(item);
  return items;
}

// Prints the help to stderr and ends the process with status 0 for a plain help request (empty
// `problem`) or 2 for a bad option. Callers rely on it not returning: they dereference a looked-up
// family or scheduler right after the check that calls it.
[[noreturn]] void usage(const std::string &problem) {
  if (!problem.empty())
    std::cerr << "morva-bench-report: " << problem << "\n";
  std::cerr
      << "usage: morva-bench-report [options]\n"
         "  --sizes=N,N,...       operation counts of the generated problems\n"
         "                        (default 100,1000,10000)\n"
         "  --families=LIST       all (default), none, or names from:";
  for (const FamilyInfo &info : getFamilies())
    std::cerr << " " << info.name;
  std::cerr << "\n  --schedulers=LIST     only these schedulers:";
  for (const char *name : {"asap", "simplex", "cyclic", "shared", "modulo",
                           "chaining", "chaining-cyclic", "sdc"})
    std::cerr << " " << name;
  std::cerr
      << "\n  --time-limit=S        seconds per run before the child is "
         "killed (default 10)\n"
         "  --mem-limit-mib=M     address-space limit per run, 0 for none (default 4096)\n"
         "  --min-time=S          repeat short calls up to S seconds (default "
         "0.1)\n"
         "  --seed=N              generator seed (default 1)\n"
         "  --loops=DIR           folder of the real HLS loops (default "
         "../shared/benchmarks/hls-loops\n"
         "                        next to the project)\n"
         "  --no-loops            skip the real loops\n"
         "  --loop-time-limit=S   seconds per loop (default 10)\n"
         "  --loop-scheduler=LIST modulo, sdc, optimal, cyclic for the loops\n"
         "                        (default modulo,sdc)\n"
         "  --list-loops          print one line per loop\n"
         "  --markdown            print the tables as Markdown\n";
  std::exit(problem.empty() ? 0 : 2);
}

// Reads the arguments from left to right over the defaults, so for a single-valued option the last
// occurrence wins. `--sizes`, `--families` and `--loop-scheduler` start their list afresh each
// time, whereas repeated `--schedulers` options add up.
Options parseOptions(int argc, char **argv) {
  Options options;
  for (const FamilyInfo &info : getFamilies())
    options.families.push_back(&info);
  // Each loop gets a measuring time of zero. `--min-time` changes only `limits`, so it leaves this
  // value alone.
  options.loopLimits.minMeasureSeconds = 0.0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string key = arg, value;
    size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      key = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // Reads the current `value` as a non-negative number, fractions included. The whole text has
    // to be consumed: "10s" stops at the "s", leaves `*end` non-zero and ends in `usage`. The
    // explicit test for an empty value is needed because `strtod` would return 0 for it without
    // complaint.
    auto number = [&]() {
      char *end = nullptr;
      double result = std::strtod(value.c_str(), &end);
      if (value.empty() || *end || result < 0)
        usage("bad value for " + key + ": '" + value + "'");
      return result;
    };
    if (key == "--help" || key == "-h") {
      usage("");
    } else if (key == "--sizes") {
      options.sizes.clear();
      for (const std::string &item : splitList(value)) {
        char *end = nullptr;
        unsigned long size = std::strtoul(item.c_str(), &end, 10);
        // Any leftover character is refused, so "1e3" is a bad size because `strtoul` stops at the
        // "e". A negative text such as "-5" wraps to a huge unsigned value and fails the upper
        // limit instead.
        if (*end || size < 2 || size > 10000000)
          usage("bad size '" + item + "'");
        options.sizes.push_back(static_cast<unsigned>(size));
      }
      // `runFamilies` depends on ascending sizes: a solver that runs away at one size is skipped
      // at all later ones, and the growth exponent compares a run with an earlier, smaller one.
      std::sort(options.sizes.begin(), options.sizes.end());
    } else if (key == "--families") {
      options.families.clear();
      if (value == "all") {
        for (const FamilyInfo &info : getFamilies())
          options.families.push_back(&info);
      } else if (value != "none") {
        for (const std::string &item : splitList(value)) {
          const FamilyInfo *info = findFamily(item);
          if (!info)
            usage("unknown family '" + item + "'");
          options.families.push_back(info);
        }
      }
    } else if (key == "--schedulers") {
      for (const std::string &item : splitList(value)) {
        std::optional<SchedulerKind> kind = findScheduler(item);
        if (!kind)
          usage("unknown scheduler '" + item + "'");
        options.schedulers.push_back(*kind);
      }
    } else if (key == "--time-limit") {
      options.limits.timeLimitSeconds = number();
    } else if (key == "--loop-time-limit") {
      options.loopLimits.timeLimitSeconds = number();
    } else if (key == "--mem-limit-mib") {
      // The shift turns MiB into bytes: 4096 becomes 4294967296. The fraction is cut off before
      // the shift, so 0.5 becomes 0, which the help text defines as no limit.
      options.limits.memoryLimitBytes = uint64_t(number()) << 20;
      options.loopLimits.memoryLimitBytes = options.limits.memoryLimitBytes;
    } else if (key == "--min-time") {
      options.limits.minMeasureSeconds = number();
    } else if (key == "--seed") {
      options.seed = static_cast<uint64_t>(number());
    } else if (key == "--loops") {
      options.loopsDir = value;
    } else if (key == "--loop-scheduler") {
      options.loopSchedulers.clear();
      for (const std::string &item : splitList(value)) {
        if (item == "modulo")
          options.loopSchedulers.push_back(SchedulerKind::ModuloSimplex);
        else if (item == "sdc")
          options.loopSchedulers.push_back(SchedulerKind::SDC);
        else if (item == "cyclic")
          options.loopSchedulers.push_back(SchedulerKind::CyclicSimplex);
        else if (item == "optimal")
          options.loopSchedulers.push_back(SchedulerKind::OptimalModulo);
        else
          usage("the loop schedulers are modulo, sdc, optimal or cyclic, "
                "not '" +
                item + "'");
      }
      // `runLoops` reads `suites[0]`, which exists only when there is at least one scheduler, so
      // an empty list has to be stopped here.
      if (options.loopSchedulers.empty())
        usage("no loop scheduler given");
    } else if (key == "--no-loops") {
      options.loops = false;
    } else if (key == "--list-loops") {
      options.listLoops = true;
    } else if (key == "--markdown") {
      options.markdown = true;
    } else {
      usage("unknown option '" + arg + "'");
    }
  }
  return options;
}

//===----------------------------------------------------------------------===//
// Output
//===----------------------------------------------------------------------===//

/// A table printed either aligned in plain text or as Markdown.
class Table {
public:
  // The header fixes the number of columns for the whole table. Rows are kept until `print`,
  // because a column's width depends on its longest cell.
  explicit Table(std::vector<std::string> header) : header(std::move(header)) {}
  void add(std::vector<std::string> row) { rows.push_back(std::move(row)); }

  // Works in two passes: the first finds the widest cell of each column, the second pads every
  // cell to that width. A row shorter than the header is filled with blank cells, and cells beyond
  // the header are neither measured nor printed.
  void print(std::ostream &out, bool markdown) const {
    std::vector<size_t> widths(header.size(), 0);
    auto measure = [&](const std::vector<std::string> &row) {
      for (size_t c = 0; c < row.size() && c < widths.size(); ++c)
        widths[c] = std::max(widths[c], row[c].size());
    };
    measure(header);
    for (const auto &row : rows)
      measure(row);
    // In plain text, two extra blanks separate the columns. In Markdown, the bars do that, with
    // one blank on either side of the cell. The padding cannot go negative, since `measure` has
    // already seen every cell that is printed here.
    auto line = [&](const std::vector<std::string> &row) {
      for (size_t c = 0; c < widths.size(); ++c) {
        std::string cell = c < row.size() ? row[c] : "";
        if (markdown)
          out << "| " << cell << std::string(widths[c] - cell.size(), ' ')
              << " ";
        else
          out << cell << std::string(widths[c] - cell.size() + 2, ' ');
      }
      out << (markdown ? "|" : "") << "\n";
    };
    line(header);
    if (markdown) {
      // The 2 added dashes cover the blanks on both sides of a cell, so the separator row lines up
      // with the bars above and below it.
      for (size_t c = 0; c < widths.size(); ++c)
        out << "|" << std::string(widths[c] + 2, '-');
      out << "|\n";
    }
    for (const auto &row : rows)
      line(row);
    out.flush();
  }

private:
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// Picks the unit by size, so that short and long runs both keep readable digits: 0.00035 prints as
// "350.0 us", 0.25 as "250.00 ms" and 3 as "3.00 s".
std::string formatSeconds(double seconds) {
  char buffer[32];
  if (seconds < 1e-3)
    std::snprintf(buffer, sizeof(buffer), "%.1f us", seconds * 1e6);
  else if (seconds < 1.0)
    std::snprintf(buffer, sizeof(buffer), "%.2f ms", seconds * 1e3);
  else
    std::snprintf(buffer, sizeof(buffer), "%.2f s", seconds);
  return buffer;
}

std::string formatFixed(double value, int digits) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.*f", digits, value);
  return buffer;
}

// Below 100 the ratio keeps three significant digits, so 0.03124 gives "0.0312x". From 100 on it
// is printed as a whole number, because `%.3g` would turn 12000 into "1.2e+04".
std::string formatRatio(double ratio) {
  char buffer[32];
  if (ratio >= 100.0)
    std::snprintf(buffer, sizeof(buffer), "%.0fx", ratio);
  else
    std::snprintf(buffer, sizeof(buffer), "%.3gx", ratio);
  return buffer;
}

/// The first line of a diagnostic, shortened for a table cell.
std::string shortMessage(const std::string &message, size_t width = 60) {
  // Without a line break `find` returns `npos`, and `substr` then takes the whole message.
  std::string text = message.substr(0, message.find('\n'));
  // The three dots count towards the width: with the default of 60, a longer line keeps 57
  // characters.
  if (text.size() > width)
    text = text.substr(0, width - 3) + "...";
  return text;
}

// Collects the machine data for the report header. Each source may be missing without stopping the
// report: without a readable model name the text says "unknown CPU", and the system name is left
// out when `uname` fails.
std::string describeMachine() {
  std::ostringstream out;
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, model;
  while (std::getline(cpuinfo, line))
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      // Linux repeats the model name for each logical processor, so the first match is enough.
      break;
    }
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  out << (model.empty() ? "unknown CPU" : model) << ", " << cores
      << " cores online, "
      << formatFixed(double(pages) * pageSize / (1ull << 30), 1)
      << " GiB memory";
  struct utsname name;
  if (uname(&name) == 0)
    out << ", " << name.sysname << " " << name.release;
  return out.str();
}

//===----------------------------------------------------------------------===//
// Runs
//===----------------------------------------------------------------------===//

Measurement runScheduler(const BenchGraph &graph, ProblemClass problemClass,
                         SchedulerKind kind, const RunLimits &limits) {
  // `instance` and `last` live outside the lambdas because the three steps share them: `prepare`
  // builds the problem, `call` schedules it and `finish` reads the outcome. The run happens in a
  // forked child, so what the child writes to them does not reach this process, and results have
  // to travel in the `Measurement`.
  std::unique_ptr<Instance> instance;
  ScheduleResult last;
  Task task;
  // Building and checking the problem is kept out of `call`, the step that holds the scheduling
  // itself. The check's diagnostic goes into `message`.
  task.prepare = [&](std::string &message) {
    instance = std::make_unique<Instance>(graph, problemClass);
    return instance->check(message);
  };
  // Calling this again on the same instance overwrites `last`, so `finish` reports and verifies
  // the latest schedule.
  task.call = [&](std::string &message) {
    last = instance->schedule(kind);
    if (!last.succeeded)
      message = last.diagnostic.empty() ? "failure without a diagnostic"
                                        : last.diagnostic;
    return last.succeeded;
  };
  // The figures are copied before the verification, so a schedule that fails it still shows its II
  // and last start time in the tables, next to the `VerifyFailed` status and the diagnostic.
  task.finish = [&](Measurement &m) {
    if (last.lastStartTime)
      m.value = *last.lastStartTime;
    m.initiationInterval = last.initiationInterval;
    m.scheduleLength = last.scheduleLength;
    m.maxLive = last.maxLive;
    m.proven = last.proven;
    m.lowerBound = last.lowerBound;
    std::string diagnostic;
    if (!instance->verify(diagnostic)) {
      m.status = RunStatus::VerifyFailed;
      m.message = diagnostic;
    }
  };
  return runInChild(task, limits);
}

// Runs the in-repo reference under the same limits as the schedulers. The graph is used as it is,
// so there is nothing to prepare, and the only failure that `call` reports is an empty result,
// which `longestPathToLast` gives for a cycle of distance-0 edges.
Measurement runLongestPath(const BenchGraph &graph, const RunLimits &limits) {
  std::optional<uint64_t> result;
  Task task;
  task.prepare = [](std::string &) { return true; };
  task.call = [&](std::string &message) {
    result = longestPathToLast(graph);
    if (!result)
      message = "cycle of distance-0 edges";
    return result.has_value();
  };
  task.finish = [&](Measurement &m) { m.value = result; };
  return runInChild(task, limits);
}

// Runs the LP reference on the plain graph, with the same division into steps as `runLongestPath`.
// Any outcome other than an optimal one counts as a failure and puts the solver's status in the
// message.
Measurement runCLP(const BenchGraph &graph, const RunLimits &limits) {
  LPResult result;
  Task task;
  task.prepare = [](std::string &) { return true; };
  task.call = [&](std::string &message) {
    result = solveWithCLP(graph);
    if (!result.optimal)
      message = "CLP: " + result.status;
    return result.optimal;
  };
  task.finish = [&](Measurement &m) {
    // The solver's objective is a floating-point number while start times are whole, so it is
    // rounded to the nearest integer: 41.9999999 becomes 42, where a plain cast would give 41 and
    // a false difference from the longest path.
    m.value = static_cast<uint64_t>(std::llround(result.objective));
  };
  return runInChild(task, limits);
}

// Tells runs that hit a limit from those that failed for another reason. `runFamilies` uses it to
// skip larger sizes, and `runLoops` to count such runs separately.
bool isRunaway(RunStatus status) {
  return status == RunStatus::Timeout || status == RunStatus::OutOfMemory;
}

// For each family, generates one graph per size, runs both references and then the chosen
// schedulers on it, and prints the family's table. One row per solver is also gathered for the
// summary, which is printed after the last family. Graphs are generated in this process; each
// measured run gets its own child.
void runFamilies(const Options &options) {
  // The summary: one row per family and solver, time and peak memory per
  // size, and the last growth exponent.
  std::vector<std::string> summaryHeader = {"family", "solver"};
  for (unsigned size : options.sizes)
    summaryHeader.push_back(std::to_string(size));
  summaryHeader.push_back("last exp");
  Table summary(summaryHeader);

  for (const FamilyInfo *family : options.families) {
    std::vector<SchedulerKind> kinds;
    // An empty `options.schedulers` lets all of the family's schedulers through. Otherwise only
    // those in both lists remain, in the family's order, and a requested scheduler that the family
    // does not list is left out silently.
    for (SchedulerKind kind : family->schedulers)
      if (options.schedulers.empty() ||
          std::count(options.schedulers.begin(), options.schedulers.end(),
                     kind))
        kinds.push_back(kind);
    bool cyclic = family->problemClass == ProblemClass::Cyclic ||
                  family->problemClass == ProblemClass::Modulo ||
                  family->problemClass == ProblemClass::ChainingCyclic;

    std::cout << "\n## Family " << family->name << ": " << family->description
              << "\n\n";
    Table table({"size", "ops", "deps", "solver", "status", "time", "peak MiB",
                 "time/path", "time/clp", "exp", "result"});
    // Per solver: the last successful (ops, seconds), and the size at which
    // it ran away, after which larger sizes are skipped.
    std::map<std::string, std::pair<double, double>> previous;
    // Only schedulers are entered here. The references run at every size, since the ratio columns
    // need their times.
    std::map<std::string, unsigned> ranAway;
    // The maps iterate in alphabetical order; this list keeps the order in which the solvers first
    // appeared, for the summary rows.
    std::vector<std::string> solverOrder;
    std::map<std::string, std::vector<std::string>> summaryCells;
    std::map<std::string, std::string> lastGrowth;

    for (unsigned size : options.sizes) {
      std::cerr << "[" << family->name << " " << size << "] generating\n";
      BenchGraph graph = generate(family->family, size, options.seed);
      double ops = double(graph.numOps());
      std::optional<unsigned> mii;
      // The bound is computed in this process, outside the limits of the children. Each step of
      // the binary search in `recurrenceBound` may take up to n + 1 passes over all edges, so
      // larger graphs go without an MII. The same happens when no II satisfies the recurrences.
      if (cyclic && graph.numOps() <= 20000) {
        std::optional<unsigned> rec = recurrenceBound(graph);
        if (rec)
          mii = std::max(*rec, resourceBound(graph));
      }

      // `addRow` captures these by reference and divides by their times, so both references have
      // to be measured before the first row is added. Only then can the longest-path row show its
      // ratio to CLP.
      Measurement lp, clp;
      // Turns one measurement into a row of the family table and a cell of the summary, and
      // updates the growth figures of the solver. It is called once per solver and size, for
      // skipped runs too, because the summary matches cells to size columns by position alone.
      auto addRow = [&](const std::string &solver, const Measurement &m) {
        std::vector<std::string> row = {std::to_string(size),
                                        std::to_string(graph.numOps()),
                                        std::to_string(graph.edges.size()),
                                        solver, getStatusName(m.status)};
        bool ok = m.status == RunStatus::Ok;
        // A schedule that fails verification was still computed, so its time is shown. Only an
        // `Ok` run enters the growth figures and gets a time in the summary.
        bool timed = ok || m.status == RunStatus::VerifyFailed;
        if (timed)
          row.push_back(formatSeconds(m.seconds));
        else if (m.status == RunStatus::Timeout)
          row.push_back(">" + formatSeconds(options.limits.timeLimitSeconds));
        else
          row.push_back("-");
        row.push_back(m.peakMiB > 0 ? formatFixed(m.peakMiB, 1) : "-");
        bool isLP = solver == "longest-path", isCLP = solver == "clp";
        row.push_back(timed && lp.status == RunStatus::Ok && !isLP
                          ? formatRatio(m.seconds / lp.seconds)
                          : "-");
        row.push_back(timed && clp.status == RunStatus::Ok && !isCLP
                          ? formatRatio(m.seconds / clp.seconds)
                          : "-");
        std::string growth = "-";
        auto prev = previous.find(solver);
        // The exponent is the slope between two successful runs on a log-log scale. Going from 100
        // operations in 1 ms to 1000 in 10 ms gives log 10 / log 10 = 1.00, and 100 ms would give
        // 2.00. The operation count has to grow, because equal counts would make the divisor zero.
        if (ok && prev != previous.end() && ops > prev->second.first &&
            prev->second.second > 0)
          growth = formatFixed(std::log(m.seconds / prev->second.second) /
                                   std::log(ops / prev->second.first),
                               2);
        row.push_back(growth);
        // Stored after the exponent has been computed, otherwise the run would be compared with
        // itself. A failed run leaves the entry alone, so the next exponent spans the gap.
        if (ok)
          previous[solver] = {ops, m.seconds};
        if (!summaryCells.count(solver))
          solverOrder.push_back(solver);
        summaryCells[solver].push_back(
            ok ? formatSeconds(m.seconds) + ", " + formatFixed(m.peakMiB, 0) +
                     " MiB"
               : getStatusName(m.status));
        // Keeps the latest exponent that exists, so a solver that stops at the largest sizes still
        // shows the growth it had before.
        if (growth != "-")
          lastGrowth[solver] = growth;

        std::string result;
        if (timed || m.value) {
          if (m.initiationInterval)
            result += "II=" + std::to_string(*m.initiationInterval) +
                      (mii ? " (MII " + std::to_string(*mii) + ") " : " ");
          // A verified II below the bound means the bound or the
          // verification is wrong.
          if (mii && ok && m.initiationInterval && *m.initiationInterval < *mii)
            result += "BELOW MII ";
          if (m.value) {
            result += "t_last=" + std::to_string(*m.value);
            if (!isLP && lp.status == RunStatus::Ok && lp.value) {
              // Both times are unsigned, so they are converted before the subtraction to allow a
              // negative gap. With a path of 42, a last start time of 45 prints "path+3" and one
              // of 42 prints "=path"; `to_string` supplies the sign only for negative gaps.
              int64_t gap = int64_t(*m.value) - int64_t(*lp.value);
              result += gap == 0 ? " =path"
                                 : " path" + std::string(gap > 0 ? "+" : "") +
                                       std::to_string(gap);
            }
          }
        }
        if (!m.message.empty()) {
          if (!result.empty())
            result += "; ";
          result += shortMessage(m.message);
        }
        row.push_back(result);
        table.add(row);
      };

      std::cerr << "[" << family->name << " " << size << "] references\n";
      lp = runLongestPath(graph, options.limits);
      clp = runCLP(graph, options.limits);
      addRow("longest-path", lp);
      addRow("clp", clp);
      for (SchedulerKind kind : kinds) {
        std::string name = getSchedulerName(kind);
        Measurement m;
        auto away = ranAway.find(name);
        // A skipped run still gets a row, and its message names the size where the scheduler ran
        // away. Other failures do not lead to skipping: the scheduler is tried again at the next
        // size.
        if (away != ranAway.end()) {
          m.status = RunStatus::Skipped;
          m.message = "ran away at size " + std::to_string(away->second);
        } else {
          std::cerr << "[" << family->name << " " << size << "] " << name
                    << "\n";
          m = runScheduler(graph, family->problemClass, kind, options.limits);
          if (isRunaway(m.status))
            ranAway[name] = size;
        }
        addRow(name, m);
      }
    }
    table.print(std::cout, options.markdown);
    for (const std::string &solver : solverOrder) {
      std::vector<std::string> row = {family->name, solver};
      for (const std::string &cell : summaryCells[solver])
        row.push_back(cell);
      row.push_back(lastGrowth.count(solver) ? lastGrowth[solver] : "-");
      summary.add(row);
    }
  }
  std::cout << "\n## Summary: time per call and peak memory by size\n\n";
  summary.print(std::cout, options.markdown);
}

// Runs each loop through every chosen scheduler and gathers the figures per scheduler and suite.
// The suite table with its totals is printed at the end, preceded by the per-loop table if
// `--list-loops` was given. If both modulo and sdc were chosen, a direct comparison of the two
// follows.
void runLoops(const Options &options) {
  std::vector<LoopFile> loops = findLoops(options.loopsDir);
  // The MII of the modulo schedulers also counts the resources; cyclic alone
  // is compared with the recurrence bound.
  auto isModulo = [](SchedulerKind kind) {
    return kind != SchedulerKind::CyclicSimplex;
  };
  const std::vector<SchedulerKind> &kinds = options.loopSchedulers;
  std::cout << "\n## Real HLS loops (";
  for (size_t k = 0; k < kinds.size(); ++k)
    std::cout << (k ? ", " : "") << getSchedulerName(kinds[k]);
  std::cout << "; MII = max(resource bound, recurrence bound) for the modulo "
               "schedulers, the recurrence bound for cyclic)\n\n";
  if (loops.empty()) {
    std::cout << "No loops found in '" << options.loopsDir
              << "': skipped (pass --loops=DIR).\n";
    return;
  }

  // Each loop adds one to `loops` and to exactly one of `scheduled`, `runaway`, `rejected`,
  // `failed`, `crashed` and `unreadable`. `verified` is the part of `scheduled` that passed
  // verification, and the II, last start, length and MaxLive sums cover verified loops only.
  struct SuiteFigures {
    unsigned loops = 0, rejected = 0, scheduled = 0, verified = 0, atMII = 0,
             failed = 0, crashed = 0, runaway = 0, unreadable = 0, proven = 0;
    double seconds = 0.0, maxSeconds = 0.0;
    size_t maxOps = 0;
    uint64_t sumII = 0, sumMII = 0, sumLast = 0, sumLength = 0, sumLive = 0;
  };
  // Per scheduler (index into `kinds`), per suite.
  std::vector<std::map<std::string, SuiteFigures>> suites(kinds.size());
  std::vector<std::string> suiteOrder;
  Table perLoop({"loop", "ops", "deps", "solver", "status", "time",
                 "peak MiB", "II", "MII", "t_last", "length", "MaxLive",
                 "note"});
  // Over the loops that both the tableau (modulo) and sdc verified: II and
  // last start time of each.
  std::optional<size_t> tableauIndex, sdcIndex;
  for (size_t k = 0; k < kinds.size(); ++k) {
    if (kinds[k] == SchedulerKind::ModuloSimplex)
      tableauIndex = k;
    if (kinds[k] == SchedulerKind::SDC)
      sdcIndex = k;
  }
  unsigned bothVerified = 0;
  // Index 0 is the tableau and index 1 is sdc, in both arrays.
  uint64_t bothII[2] = {0, 0}, bothLast[2] = {0, 0};
  unsigned sdcLower = 0, sdcHigher = 0;

  for (size_t i = 0; i < loops.size(); ++i) {
    const LoopFile &loop = loops[i];
    // All schedulers see the same suites, so the first map is enough to detect a new one. The test
    // has to come before the counting below, which creates the entry.
    if (!suites[0].count(loop.suite))
      suiteOrder.push_back(loop.suite);
    for (auto &bySuite : suites)
      ++bySuite[loop.suite].loops;
    if (i % 25 == 0)
      std::cerr << "[loops] " << i << "/" << loops.size() << "\n";

    BenchGraph graph;
    std::string error;
    if (!readLoop(loop, graph, error)) {
      // The loop was counted for every scheduler above, so it is also entered as unreadable for
      // every one. The listing gets a single row, since no scheduler ran.
      for (auto &bySuite : suites)
        ++bySuite[loop.suite].unreadable;
      perLoop.add({loop.suite + "/" + loop.name, "-", "-", "-", "unreadable",
                   "-", "-", "-", "-", "-", "-", "-", shortMessage(error)});
      continue;
    }
    // The recurrences do not depend on the scheduler, so this is computed once per loop. When it
    // is empty, the listing shows "none" as the MII and the loop stays out of the II sums.
    std::optional<unsigned> rec = recurrenceBound(graph);
    std::vector<Measurement> results;
    for (size_t k = 0; k < kinds.size(); ++k) {
      SuiteFigures &figures = suites[k][loop.suite];
      figures.maxOps = std::max(figures.maxOps, graph.numOps());
      // With a recurrence bound of 3 and a resource used 7 times with a limit of 2, the resource
      // bound is ceil(7 / 2) = 4. The modulo schedulers are then measured against 4 and cyclic
      // against 3.
      std::optional<unsigned> mii;
      if (rec)
        mii = isModulo(kinds[k]) ? std::max(*rec, resourceBound(graph)) : *rec;

      // The exact scheduler stops itself at its own cap (10 s); its child
      // gets 5 s more to build the problem and verify the schedule.
      RunLimits limits = options.loopLimits;
      if (kinds[k] == SchedulerKind::OptimalModulo)
        limits.timeLimitSeconds += 5;
      // The graph is built as a `Modulo` problem for each scheduler in the list, cyclic included.
      Measurement m =
          runScheduler(graph, ProblemClass::Modulo, kinds[k], limits);
      bool timed =
          m.status == RunStatus::Ok || m.status == RunStatus::VerifyFailed;
      if (timed) {
        figures.seconds += m.seconds;
        figures.maxSeconds = std::max(figures.maxSeconds, m.seconds);
        ++figures.scheduled;
      } else if (isRunaway(m.status)) {
        // A run that hit a limit has no finished call to time, so the configured loop limit is
        // added in its place, without the 5 s extra of the exact scheduler. The table then marks
        // the total with ">=".
        figures.seconds += options.loopLimits.timeLimitSeconds;
        ++figures.runaway;
      } else if (m.status == RunStatus::Rejected) {
        ++figures.rejected;
      } else if (m.status == RunStatus::Failed) {
        ++figures.failed;
      } else {
        ++figures.crashed;
      }
      if (m.status == RunStatus::Ok) {
        ++figures.verified;
        // II and MII are added together or not at all, so that the ratio of the two sums covers
        // the same loops on both sides.
        if (mii && m.initiationInterval) {
          figures.sumII += *m.initiationInterval;
          figures.sumMII += *mii;
          if (*m.initiationInterval == *mii)
            ++figures.atMII;
        }
        figures.sumLast += m.value.value_or(0);
        figures.sumLength += m.scheduleLength.value_or(0);
        figures.sumLive += m.maxLive.value_or(0);
        figures.proven += m.proven.value_or(false);
      }
      // The note starts as the run's message. An II below the bound replaces it first of all;
      // otherwise a scheduler that reports on optimality gets "proven" or the lower bound it
      // reached.
      std::string note = shortMessage(m.message, 120);
      if (m.status == RunStatus::Ok && mii && m.initiationInterval &&
          *m.initiationInterval < *mii)
        note = "II BELOW MII";
      else if (m.proven)
        note = *m.proven ? "proven"
                         : "not proven, bound " +
                               std::to_string(m.lowerBound.value_or(0));
      perLoop.add(
          {loop.suite + "/" + loop.name, std::to_string(graph.numOps()),
           std::to_string(graph.edges.size()), getSchedulerName(kinds[k]),
           getStatusName(m.status), timed ? formatSeconds(m.seconds) : "-",
           m.peakMiB > 0 ? formatFixed(m.peakMiB, 1) : "-",
           m.initiationInterval ? std::to_string(*m.initiationInterval) : "-",
           mii ? std::to_string(*mii) : "none",
           m.value ? std::to_string(*m.value) : "-",
           m.scheduleLength ? std::to_string(*m.scheduleLength) : "-",
           m.maxLive ? std::to_string(*m.maxLive) : "-", note});
      // Kept in the order of `kinds`, because `tableauIndex` and `sdcIndex` index this vector
      // after the inner loop.
      results.push_back(m);
    }
    if (tableauIndex && sdcIndex) {
      const Measurement &a = results[*tableauIndex], &b = results[*sdcIndex];
      // Only loops that both schedulers solved and verified count, so the two means are taken over
      // the same set and neither side gains from skipping hard loops.
      if (a.status == RunStatus::Ok && b.status == RunStatus::Ok &&
          a.initiationInterval && b.initiationInterval) {
        ++bothVerified;
        bothII[0] += *a.initiationInterval;
        bothII[1] += *b.initiationInterval;
        bothLast[0] += a.value.value_or(0);
        bothLast[1] += b.value.value_or(0);
        sdcLower += *b.initiationInterval < *a.initiationInterval;
        sdcHigher += *b.initiationInterval > *a.initiationInterval;
      }
    }
  }

  if (options.listLoops) {
    perLoop.print(std::cout, options.markdown);
    std::cout << "\n";
  }
  Table table({"suite", "solver", "loops", "max ops", "total time",
               "max time", "scheduled", "verified", "II = MII", "proven",
               "sum II / sum MII", "mean II", "mean t_last", "sum length",
               "sum MaxLive", "failed",
               "timeout/oom", "crashed", "rejected", "unreadable"});
  // Used for the suite rows and the totals alike. The means divide by the verified loops and show
  // "-" when there are none, which also avoids a division by zero.
  auto addRow = [&](const std::string &name, SchedulerKind kind,
                    const SuiteFigures &f) {
    auto mean = [&](uint64_t sum) {
      return f.verified ? formatFixed(double(sum) / f.verified, 2) : "-";
    };
    table.add({name, getSchedulerName(kind), std::to_string(f.loops),
               std::to_string(f.maxOps),
               (f.runaway ? ">=" : "") + formatSeconds(f.seconds),
               formatSeconds(f.maxSeconds), std::to_string(f.scheduled),
               std::to_string(f.verified), std::to_string(f.atMII),
               std::to_string(f.proven),
               f.sumMII ? formatFixed(double(f.sumII) / f.sumMII, 3) : "-",
               mean(f.sumII), mean(f.sumLast), std::to_string(f.sumLength),
               std::to_string(f.sumLive), std::to_string(f.failed),
               std::to_string(f.runaway), std::to_string(f.crashed),
               std::to_string(f.rejected), std::to_string(f.unreadable)});
  };
  // Totals are built field by field: counts and sums are added, while `maxSeconds` and `maxOps`
  // take the maximum. A new field of `SuiteFigures` has to be added here as well, or it stays at
  // zero in the "all" rows.
  std::vector<SuiteFigures> totals(kinds.size());
  for (const std::string &name : suiteOrder) {
    for (size_t k = 0; k < kinds.size(); ++k) {
      const SuiteFigures &f = suites[k][name];
      addRow(name, kinds[k], f);
      SuiteFigures &total = totals[k];
      total.loops += f.loops;
      total.rejected += f.rejected;
      total.scheduled += f.scheduled;
      total.verified += f.verified;
      total.atMII += f.atMII;
      total.proven += f.proven;
      total.runaway += f.runaway;
      total.failed += f.failed;
      total.crashed += f.crashed;
      total.unreadable += f.unreadable;
      total.seconds += f.seconds;
      total.maxSeconds = std::max(total.maxSeconds, f.maxSeconds);
      total.maxOps = std::max(total.maxOps, f.maxOps);
      total.sumII += f.sumII;
      total.sumMII += f.sumMII;
      total.sumLast += f.sumLast;
      total.sumLength += f.sumLength;
      total.sumLive += f.sumLive;
    }
  }
  for (size_t k = 0; k < kinds.size(); ++k)
    addRow("all", kinds[k], totals[k]);
  table.print(std::cout, options.markdown);

  if (tableauIndex && sdcIndex) {
    std::cout << "\nOn the " << bothVerified
              << " loops that both modulo and sdc verified:\n\n";
    Table compare({"solver", "mean II", "mean t_last"});
    auto mean = [&](uint64_t sum) {
      return bothVerified ? formatFixed(double(sum) / bothVerified, 2) : "-";
    };
    compare.add({"modulo", mean(bothII[0]), mean(bothLast[0])});
    compare.add({"sdc", mean(bothII[1]), mean(bothLast[1])});
    compare.print(std::cout, options.markdown);
    std::cout << "\nsdc has the smaller II on " << sdcLower
              << " of them, the larger on " << sdcHigher << ".\n";
  }
}

} // namespace

// Prints the machine, the limits and the idle baseline first, then the families and then the
// loops. Tables go to stdout and progress lines to stderr, so the report can be redirected on its
// own. Failed runs show up in the tables and do not change the exit status.
int main(int argc, char **argv) {
  Options options = parseOptions(argc, argv);
  std::cout << "# morva-bench-report\n\n";
  std::cout << "machine: " << describeMachine() << "\n";
  std::cout << "limits per run: " << options.limits.timeLimitSeconds
            << " s, " << (options.limits.memoryLimitBytes >> 20)
            << " MiB address space; loops " << options.loopLimits.timeLimitSeconds
            << " s; seed " << options.seed << "\n";
  // What every peak figure includes: a child that does nothing.
  Task idle;
  // With steps that do nothing, the measured peak is that of the child process itself. The figure
  // is printed for comparison and is not subtracted from the peaks in the tables.
  idle.prepare = [](std::string &) { return true; };
  idle.call = [](std::string &) { return true; };
  Measurement baseline = runInChild(idle, options.limits);
  std::cout << "peak resident set of an idle child (included in every peak): "
            << formatFixed(baseline.peakMiB, 1) << " MiB\n";
  std::cout.flush();
  // `--families=none` leaves the list empty, which skips the generated problems and their summary
  // altogether.
  if (!options.families.empty())
    runFamilies(options);
  if (options.loops)
    runLoops(options);
  return 0;
}
