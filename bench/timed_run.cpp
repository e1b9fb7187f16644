// Runs one command and measures it, for bench/run.sh:
//
//   timed_run [-C DIR] [-o FILE] [-p IMAGE] COMMAND ARGS...
//
// -C runs COMMAND in DIR; -o sends its standard output and error to FILE
// (default /dev/null); -p feeds IMAGE to COMMAND's standard input through a
// pipe, from a `cat IMAGE` started beside it, as in `cat IMAGE | COMMAND`.
// Prints "WALL_US CPU_US PEAK_KIB STATUS": the wall time from the first fork
// to the end of the last process, the user + system time of all of them, the
// peak resident memory of COMMAND itself (not of cat), and COMMAND's exit
// status (128 + N when signal N ended it; 124 when the feeding cat failed).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "timed_run: %s: %s\n", what, strerror(errno));
  exit(125);
}

int64_t Microseconds(const timeval& t) { return int64_t{t.tv_sec} * 1000000 + t.tv_usec; }

void Redirect(int from, int to) {
  if (dup2(from, to) < 0) _exit(126);
}

pid_t Start(char** argv, const char* dir, int in, int out, int err) {
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid > 0) return pid;
  if (in >= 0) Redirect(in, 0);
  Redirect(out, 1);
  Redirect(err, 2);
  if (dir != nullptr && chdir(dir) != 0) _exit(126);
  execvp(argv[0], argv);
  _exit(127);
}

struct Finished {
  int status = 0;
  struct rusage usage {};
};

Finished Wait(pid_t pid) {
  Finished finished;
  while (wait4(pid, &finished.status, 0, &finished.usage) < 0) {
    if (errno != EINTR) Fail("wait4");
  }
  return finished;
}

int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = nullptr;
  const char* output = "/dev/null";
  const char* piped = nullptr;
  int opt;
  while ((opt = getopt(argc, argv, "+C:o:p:")) != -1) {
    switch (opt) {
      case 'C':
        dir = optarg;
        break;
      case 'o':
        output = optarg;
        break;
      case 'p':
        piped = optarg;
        break;
      default:
        fprintf(stderr, "usage: %s [-C DIR] [-o FILE] [-p IMAGE] COMMAND ARGS...\n", argv[0]);
        return 125;
    }
  }
  if (optind >= argc) {
    fprintf(stderr, "usage: %s [-C DIR] [-o FILE] [-p IMAGE] COMMAND ARGS...\n", argv[0]);
    return 125;
  }
  const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) Fail("cannot open the output file");
  int pipeEnds[2] = {-1, -1};
  if (piped != nullptr && pipe2(pipeEnds, O_CLOEXEC) != 0) Fail("pipe");

  const auto start = std::chrono::steady_clock::now();
  pid_t feeder = -1;
  if (piped != nullptr) {
    char cat[] = "cat";
    char* catArgv[] = {cat, const_cast<char*>(piped), nullptr};
    feeder = Start(catArgv, nullptr, -1, pipeEnds[1], out);
  }
  const pid_t command = Start(argv + optind, dir, pipeEnds[0], out, out);
  if (piped != nullptr) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
  }
  const Finished done = Wait(command);
  int64_t cpu = Microseconds(done.usage.ru_utime) + Microseconds(done.usage.ru_stime);
  int status = ExitCode(done.status);
  if (feeder > 0) {
    const Finished fed = Wait(feeder);
    cpu += Microseconds(fed.usage.ru_utime) + Microseconds(fed.usage.ru_stime);
    // A feeder that failed fed a shorter image: the run does not count.
    if (status == 0 && ExitCode(fed.status) != 0) status = 124;
  }
  const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  printf("%lld %lld %ld %d\n", static_cast<long long>(wall.count()), static_cast<long long>(cpu),
         done.usage.ru_maxrss, status);
  return 0;
}
