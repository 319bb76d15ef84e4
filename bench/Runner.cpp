//===- Runner.cpp - One measured run in a forked child --------------------===//

#include "Runner.h"

#include "llvm/Support/ErrorHandling.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace morva::bench;

/// Exit code of a child whose allocation failed.
static constexpr int kOutOfMemoryExit = 86;

// A status outside the enumerators, which a cast from the pipe text can produce, falls past the
// switch and gives "?".
const char *morva::bench::getStatusName(RunStatus status) {
  switch (status) {
  case RunStatus::Ok:
    return "ok";
  case RunStatus::Failed:
    return "failed";
  case RunStatus::Rejected:
    return "rejected";
  case RunStatus::VerifyFailed:
    return "wrong";
  case RunStatus::Timeout:
    return "timeout";
  case RunStatus::OutOfMemory:
    return "out-of-memory";
  case RunStatus::Crashed:
    return "crashed";
  case RunStatus::Skipped:
    return "skipped";
  }
  return "?";
}

/// A value of /proc/self/status in KiB ("VmRSS", "VmHWM"), or 0.
static double readStatusKiB(const char *key) {
  // The colon must follow the key directly, so a longer name that starts with it does not match.
  // From "VmRSS:   2048 kB", strtod skips the blanks and stops at the unit, giving 2048.
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t keyLength = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength &&
        line[keyLength] == ':')
      return std::strtod(line.c_str() + keyLength + 1, nullptr);
  return 0.0;
}

double morva::bench::getResidentMiB() { return readStatusKiB("VmRSS") / 1024.0; }

namespace {

/// The child's write end of the pipe, for the allocation-failure handlers.
int reportFd = -1;

// Must not return: operator new calls its handler again and again until memory is found or the
// handler leaves. The parent accepts either the text or the exit code as the sign, so a lost write
// does no harm.
[[noreturn]] void reportOutOfMemory() {
  // Nothing here may allocate.
  static const char text[] = "oom\n";
  if (reportFd >= 0)
    (void)!write(reportFd, text, sizeof(text) - 1);
  _exit(kOutOfMemoryExit);
}

// LLVM's malloc-based containers bypass operator new, so they need this second hook to the same
// report.
void llvmOutOfMemory(void *, const char *, bool) { reportOutOfMemory(); }

// A single write may take only part of the text, so this goes on from where the last one stopped.
// On any error but an interruption it gives up silently, and the parent has to judge the truncated
// text.
void writeAll(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return;
    done += static_cast<size_t>(written);
  }
}

std::string serialize(const Measurement &m) {
  std::ostringstream out;
  // 17 significant digits bring a double back unchanged from its decimal text.
  out.precision(17);
  out << "status " << int(m.status) << "\n"
      << "seconds " << m.seconds << "\n"
      << "repetitions " << m.repetitions << "\n"
      << "peak " << m.peakMiB << "\n"
      << "base " << m.baseMiB << "\n";
  // An unset optional writes no line, so it is still unset after deserialize.
  if (m.value)
    out << "value " << *m.value << "\n";
  if (m.initiationInterval)
    out << "ii " << *m.initiationInterval << "\n";
  if (m.scheduleLength)
    out << "length " << *m.scheduleLength << "\n";
  if (m.maxLive)
    out << "maxlive " << *m.maxLive << "\n";
  if (m.proven)
    out << "proven " << int(*m.proven) << "\n";
  if (m.lowerBound)
    out << "bound " << *m.lowerBound << "\n";
  // The message goes last because it may hold blanks and newlines; the reader takes all that
  // follows this key.
  out << "message\n" << m.message;
  return out.str();
}

// Succeeds only when a status came before the "message" key. A text cut off earlier, or an unknown
// key, gives false and may leave `m` partly filled.
bool deserialize(const std::string &text, Measurement &m) {
  std::istringstream in(text);
  std::string key;
  bool sawStatus = false;
  while (in >> key) {
    if (key == "message") {
      in.get(); // the newline
      std::ostringstream rest;
      rest << in.rdbuf();
      m.message = rest.str();
      return sawStatus;
    }
    if (key == "status") {
      int status;
      in >> status;
      m.status = static_cast<RunStatus>(status);
      sawStatus = true;
    } else if (key == "seconds") {
      in >> m.seconds;
    } else if (key == "repetitions") {
      in >> m.repetitions;
    } else if (key == "peak") {
      in >> m.peakMiB;
    } else if (key == "base") {
      in >> m.baseMiB;
    } else if (key == "value") {
      uint64_t value;
      in >> value;
      m.value = value;
    } else if (key == "ii") {
      unsigned ii;
      in >> ii;
      m.initiationInterval = ii;
    } else if (key == "length") {
      uint64_t length;
      in >> length;
      m.scheduleLength = length;
    } else if (key == "maxlive") {
      uint64_t live;
      in >> live;
      m.maxLive = live;
    } else if (key == "proven") {
      int proven;
      in >> proven;
      m.proven = proven != 0;
    } else if (key == "bound") {
      unsigned bound;
      in >> bound;
      m.lowerBound = bound;
    } else {
      return false;
    }
  }
  return false;
}

[[noreturn]] void runChild(const Task &task, const RunLimits &limits, int fd) {
  reportFd = fd;
  // Both handlers are in place before the address-space limit, so an allocation that fails under
  // it, even in `prepare`, is reported as out of memory.
  std::set_new_handler(reportOutOfMemory);
  llvm::install_bad_alloc_error_handler(llvmOutOfMemory);
  struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (limits.memoryLimitBytes) {
    struct rlimit as = {limits.memoryLimitBytes, limits.memoryLimitBytes};
    setrlimit(RLIMIT_AS, &as);
  }

  Measurement m;
  if (!task.prepare(m.message)) {
    m.status = RunStatus::Rejected;
    writeAll(fd, serialize(m));
    // A rejection still exits with 0, since the parent reads the report only after a clean exit.
    _exit(0);
  }

  m.baseMiB = readStatusKiB("VmRSS") / 1024.0;
  // Reset the peak resident set size to the current one, so that the peak
  // read below belongs to the measured calls (and the input they work on),
  // not to the setup.
  {
    // The inner scope matters: the stream's destructor flushes the write, so the reset happens
    // before the first measured call.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }

  using Clock = std::chrono::steady_clock;
  double total = 0.0;
  bool ok = true;
  // Runs at least once, so the division below is by a nonzero count. With a minimum of 0.1 s and
  // calls of 0.03 s, the total passes it at 0.12 s, after 4 calls.
  do {
    std::string message;
    auto start = Clock::now();
    ok = task.call(message);
    total += std::chrono::duration<double>(Clock::now() - start).count();
    ++m.repetitions;
    if (!ok)
      m.message = message;
  } while (ok && total < limits.minMeasureSeconds &&
           m.repetitions < limits.maxRepetitions);
  m.seconds = total / m.repetitions;
  // Read before `finish`, so that memory used by verification stays out of the peak. The status is
  // also set first, because `finish` may replace it.
  m.peakMiB = readStatusKiB("VmHWM") / 1024.0;
  m.status = ok ? RunStatus::Ok : RunStatus::Failed;
  if (ok && task.finish)
    task.finish(m);
  writeAll(fd, serialize(m));
  // Skip the teardown of a possibly huge problem; nothing needs flushing.
  _exit(0);
}

} // namespace

Measurement morva::bench::runInChild(const Task &task,
                                     const RunLimits &limits) {
  Measurement m;
  int fds[2];
  if (pipe(fds) != 0) {
    m.message = std::string("cannot create a pipe: ") + std::strerror(errno);
    return m;
  }
  // Pending stdio output would otherwise be copied into the child and could be printed twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    m.message = std::string("cannot fork: ") + std::strerror(errno);
    return m;
  }
  if (pid == 0) {
    close(fds[0]);
    runChild(task, limits, fds[1]);
  }
  // While the parent holds a write end, read would never see the end of file.
  close(fds[1]);

  using Clock = std::chrono::steady_clock;
  // The deadline covers the child's whole run: preparation, repeated calls and `finish`.
  auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(limits.timeLimitSeconds));
  std::string text;
  bool timedOut = false;
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - Clock::now())
                    .count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    struct pollfd pfd = {fds[0], POLLIN, 0};
    // Waits in slices of at most a second, which also keeps the value within an int: 2500 ms left
    // becomes 1000, 1000 and about 500. Reading while the child runs keeps a long report from
    // blocking on a full pipe.
    int ready = poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      continue;
    ssize_t got = read(fds[0], buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break; // end of file: the child has exited (or closed the pipe)
    text.append(buffer, static_cast<size_t>(got));
  }
  if (timedOut)
    kill(pid, SIGKILL);
  close(fds[0]);

  int status = 0;
  struct rusage usage;
  std::memset(&usage, 0, sizeof(usage));
  // Reaps the child and fetches the usage of this child alone. After a timeout the kill has to
  // come first, or this would wait for the runaway call.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // Linux gives ru_maxrss in KiB. Unlike the child's own figure, this peak includes the setup, but
  // it is available even when no report arrived.
  double childPeakMiB = usage.ru_maxrss / 1024.0;

  if (timedOut) {
    m.status = RunStatus::Timeout;
    m.peakMiB = childPeakMiB;
    return m;
  }
  if (text.rfind("oom", 0) == 0 ||
      (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemoryExit)) {
    m.status = RunStatus::OutOfMemory;
    m.peakMiB = childPeakMiB;
    return m;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && deserialize(text, m))
    return m;
  // Drops whatever a failed deserialize had already stored, so that a crash never shows half-read
  // figures.
  m = Measurement();
  m.status = RunStatus::Crashed;
  m.peakMiB = childPeakMiB;
  if (WIFSIGNALED(status))
    m.message = std::string("killed by signal ") + strsignal(WTERMSIG(status));
  else
    m.message = "exited with code " + std::to_string(WEXITSTATUS(status));
  return m;
}
