#include "group_keeper.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "leftover_processes.h"

namespace rg::host {
namespace {

// The signals that end a checker by default, and that it first ends its
// groups for.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe the keepers watch: its read end theirs, its write end the
// checker's alone (closed on exec, and by each keeper at once).
int watchedEnd = -1;
std::atomic<int> checkerEnd{-1};
pid_t checkerId = 0;

// What each ending signal did before this checker took it over.
struct sigaction previousActions[std::size(kEndingSignals)];
bool takenOver[std::size(kEndingSignals)] = {};

// The keepers running, for a signal handler to wait for: groups run one at
// a time, a few slots spare.
std::atomic<pid_t> keepers[8];

// The group's process proper, in its keeper, for the stop signal.
volatile pid_t groupProcess = 0;

void RestoreActions() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (takenOver[i]) (void)sigaction(kEndingSignals[i], &previousActions[i], nullptr);
  }
}

// The checker's handler: every keeper sees the checker go and ends its
// group; a keeper whose group's process has already ended leaves a process
// group that this ends. Then the signal does what it did before.
void OnEndingSignal(int signal) {
  const int savedErrno = errno;
  if (getpid() == checkerId) {
    const int end = checkerEnd.exchange(-1);
    if (end >= 0) (void)close(end);
    for (std::atomic<pid_t>& slot : keepers) {
      const pid_t keeper = slot.load();
      if (keeper <= 0) continue;
      siginfo_t info{};
      const bool ended = waitid(P_PID, static_cast<id_t>(keeper), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                         info.si_pid == keeper;
      if (!ended) {
        while (waitid(P_PID, static_cast<id_t>(keeper), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
      }
      // Unreaped, the keeper's number still names its process group alone.
      if (ended) (void)kill(-keeper, SIGKILL);
    }
  }
  RestoreActions();
  // Blocked while this runs: it takes effect as this returns.
  (void)raise(signal);
  errno = savedErrno;
}

void OnStop(int) {
  if (groupProcess > 0) (void)kill(groupProcess, SIGKILL);
}

// Ends this process as `status` says its child ended.
[[noreturn]] void EndAs(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    (void)sigaction(signal, &plain, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    (void)sigprocmask(SIG_UNBLOCK, &only, nullptr);
    (void)raise(signal);
    _exit(128 + signal);
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

bool PrepareKeepers() {
  if (watchedEnd >= 0) return true;
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  watchedEnd = ends[0];
  checkerEnd = ends[1];
  checkerId = getpid();
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    // A signal the checker was told to ignore stays ignored; one it already
    // handles is its own.
    if (sigaction(kEndingSignals[i], nullptr, &previousActions[i]) != 0 || previousActions[i].sa_handler != SIG_DFL ||
        (previousActions[i].sa_flags & SA_SIGINFO) != 0) {
      continue;
    }
    struct sigaction ending {};
    ending.sa_handler = &OnEndingSignal;
    sigemptyset(&ending.sa_mask);
    for (const int other : kEndingSignals) sigaddset(&ending.sa_mask, other);
    ending.sa_flags = SA_RESTART;
    takenOver[i] = sigaction(kEndingSignals[i], &ending, nullptr) == 0;
  }
  return true;
}

void RunKeeper(pid_t checker, std::initializer_list<int> groupOnly, const std::function<void()>& group) {
  // The checker's handlers are not this process's.
  RestoreActions();
  if (const int end = checkerEnd.load(); end >= 0) (void)close(end);
  if (getppid() != checker) _exit(1);
  // Whatever the group's process starts and leaves becomes this one's child.
  (void)prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  const pid_t keeper = getpid();
  const pid_t child = fork();
  if (child == 0) {
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != keeper) _exit(1);
    if (watchedEnd >= 0) (void)close(watchedEnd);
    group();
    _exit(1);
  }
  for (const int descriptor : groupOnly) (void)close(descriptor);
  if (child < 0) _exit(1);
  groupProcess = child;
  struct sigaction stop {};
  stop.sa_handler = &OnStop;
  sigemptyset(&stop.sa_mask);
  (void)sigaction(SIGTERM, &stop, nullptr);
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  for (;;) {
    // Without a descriptor of the child's end to wait on, it is looked at
    // again soon.
    pollfd waits[2] = {};
    nfds_t count = 0;
    if (watchedEnd >= 0) waits[count++] = {watchedEnd, POLLIN, 0};
    if (ended >= 0) waits[count++] = {ended, POLLIN, 0};
    (void)poll(waits, count, ended >= 0 ? -1 : 5);
    int status = 0;
    pid_t waited = -1;
    do {
      waited = waitpid(child, &status, WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited == child) EndAs(status);
    if (watchedEnd >= 0 && (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      EndDescendants();
      _exit(1);
    }
  }
}

void KeeperStarted(pid_t keeper) {
  for (std::atomic<pid_t>& slot : keepers) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, keeper)) return;
  }
}

void KeeperDone(pid_t keeper) {
  for (std::atomic<pid_t>& slot : keepers) {
    pid_t running = keeper;
    if (slot.compare_exchange_strong(running, 0)) return;
  }
}

void StopKeeper(pid_t keeper) {
  (void)kill(keeper, SIGTERM);
  // The keeper ends once the group's process has: at once, unless that
  // process is caught in the kernel.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!HasEnded(keeper)) {
    if (std::chrono::steady_clock::now() > giveUp) {
      (void)kill(keeper, SIGKILL);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace rg::host
#endif
