//===- SchedulerBenchmarks.cpp - Google Benchmark runs of the schedulers --===//
//
// One benchmark per family, scheduler and size, plus the two references
// (longest path and CLP) on the same problems. The problem is built outside
// the timed loop; each iteration is one scheduler call on it.
//
// The `first-call/<family>/sdc/<size>` benchmarks time the first
// `scheduleSDC` call on a freshly built problem of each class, the call that
// a compiler pass makes, so that nothing the first call builds is reused.
// Their counter `ratio` is that time over the time of a longest path over
// the same graph in plain arrays.
//
// Runs in one process without time or memory limits: use morva-bench-report
// for sizes at which a scheduler may run away. The sizes are 100 and 1000
// unless `--morva_sizes=N,N,...` (taken out before Google Benchmark reads the
// command line) says otherwise; the usual `--benchmark_filter=` selects
// families and schedulers, e.g. `--benchmark_filter='dag/simplex'`.
//
//===----------------------------------------------------------------------===//

#include "BenchGraph.h"
#include "Generator.h"
#include "Instance.h"
#include "References.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace morva::bench;

static void benchmarkScheduler(benchmark::State &state, const FamilyInfo *info,
                               SchedulerKind kind) {
  BenchGraph graph =
      generate(info->family, static_cast<unsigned>(state.range(0)));
  Instance instance(graph, info->problemClass);
  std::string diagnostic;
  if (!instance.check(diagnostic)) {
    state.SkipWithError(("check failed: " + diagnostic).c_str());
    return;
  }
  ScheduleResult result;
  for (auto _ : state) {
    result = instance.schedule(kind);
    if (!result.succeeded) {
      state.SkipWithError(("scheduler failed: " + result.diagnostic).c_str());
      break;
    }
  }
  if (!result.succeeded)
    return;
  state.counters["ops"] = double(graph.numOps());
  if (result.lastStartTime)
    state.counters["t_last"] = *result.lastStartTime;
  if (result.initiationInterval)
    state.counters["II"] = *result.initiationInterval;
  if (!instance.verify(diagnostic))
    state.SkipWithError(("wrong schedule: " + diagnostic).c_str());
}

static void benchmarkLongestPath(benchmark::State &state,
                                 const FamilyInfo *info) {
  BenchGraph graph =
      generate(info->family, static_cast<unsigned>(state.range(0)));
  std::optional<uint64_t> result;
  for (auto _ : state) {
    result = longestPathToLast(graph);
    benchmark::DoNotOptimize(result);
  }
  state.counters["ops"] = double(graph.numOps());
  if (result)
    state.counters["t_last"] = double(*result);
}

static void benchmarkCLP(benchmark::State &state, const FamilyInfo *info) {
  BenchGraph graph =
      generate(info->family, static_cast<unsigned>(state.range(0)));
  LPResult result;
  for (auto _ : state) {
    result = solveWithCLP(graph);
    if (!result.optimal) {
      state.SkipWithError(("CLP: " + result.status).c_str());
      return;
    }
  }
  state.counters["ops"] = double(graph.numOps());
  state.counters["t_last"] = result.objective;
}

/// The median time in seconds of `reps` calls of `longestPathToLast`.
static double timeLongestPath(const BenchGraph &graph, unsigned reps) {
  std::vector<double> times;
  for (unsigned k = 0; k < reps; ++k) {
    auto begin = std::chrono::steady_clock::now();
    std::optional<uint64_t> result = longestPathToLast(graph);
    benchmark::DoNotOptimize(result);
    times.push_back(std::chrono::duration<double>(
                        std::chrono::steady_clock::now() - begin)
                        .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

/// Each iteration builds a fresh instance (not timed) and times the first
/// `scheduleSDC` call on it, nothing else.
static void benchmarkFirstCall(benchmark::State &state,
                               const FamilyInfo *info) {
  BenchGraph graph =
      generate(info->family, static_cast<unsigned>(state.range(0)));
  double longestPath = timeLongestPath(graph, 11);
  double total = 0;
  bool verified = false;
  for (auto _ : state) {
    Instance instance(graph, info->problemClass);
    auto begin = std::chrono::steady_clock::now();
    mlir::LogicalResult result =
        scheduleSDCOfClass(instance.getProblem(), info->problemClass,
                           instance.getLastOp());
    double seconds = std::chrono::duration<double>(
                         std::chrono::steady_clock::now() - begin)
                         .count();
    state.SetIterationTime(seconds);
    total += seconds;
    // The first schedule is verified; the others are the same.
    std::string diagnostic;
    if (mlir::failed(result) ||
        (!verified && !instance.verify(diagnostic))) {
      state.SkipWithError(("scheduler failed: " + diagnostic).c_str());
      return;
    }
    verified = true;
  }
  state.counters["ops"] = double(graph.numOps());
  state.counters["ratio"] =
      total / double(state.iterations()) / std::max(longestPath, 1e-9);
}

/// Registers the first-call benchmarks: every class at 10^4 and 10^5
/// operations, the base class also at 10^6.
static void registerFirstCallBenchmarks() {
  const char *families[] = {"dag",   "recurrence", "shared",
                            "modulo", "chaining",  "chaining-cyclic"};
  for (const char *name : families) {
    const FamilyInfo *info = findFamily(name);
    if (!info)
      continue;
    std::vector<int64_t> sizes = {10000, 100000};
    if (info->problemClass == ProblemClass::Base)
      sizes.push_back(1000000);
    for (int64_t size : sizes)
      benchmark::RegisterBenchmark(
          ("first-call/" + std::string(name) + "/sdc").c_str(),
          benchmarkFirstCall, info)
          ->Arg(size)
          ->UseManualTime()
          ->Iterations(size >= 1000000 ? 3 : size >= 100000 ? 5 : 20)
          ->Unit(benchmark::kMillisecond);
  }
}

/// Takes `--morva_sizes=...` out of the command line.
static std::vector<int64_t> takeSizes(int &argc, char **argv) {
  std::vector<int64_t> sizes = {100, 1000};
  const char *prefix = "--morva_sizes=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    sizes.clear();
    const char *text = argv[i] + std::strlen(prefix);
    while (*text) {
      char *end = nullptr;
      long long size = std::strtoll(text, &end, 10);
      if (end == text || size < 2)
        break;
      sizes.push_back(size);
      text = *end == ',' ? end + 1 : end;
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return sizes;
}

int main(int argc, char **argv) {
  std::vector<int64_t> sizes = takeSizes(argc, argv);
  for (const FamilyInfo &info : getFamilies()) {
    auto withSizes = [&](benchmark::internal::Benchmark *bench) {
      for (int64_t size : sizes)
        bench->Arg(size);
      bench->Unit(benchmark::kMicrosecond);
    };
    std::string family = info.name;
    withSizes(benchmark::RegisterBenchmark(
        (family + "/longest-path").c_str(), benchmarkLongestPath, &info));
    withSizes(benchmark::RegisterBenchmark((family + "/clp").c_str(),
                                           benchmarkCLP, &info));
    for (SchedulerKind kind : info.schedulers)
      withSizes(benchmark::RegisterBenchmark(
          (family + "/" + getSchedulerName(kind)).c_str(), benchmarkScheduler,
          &info, kind));
  }
  registerFirstCallBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
