/*
 * Runs a program as a child whose standard error flows through a pipe to a reader thread, which
 * appends it to a buffer. Callers wait on that buffer for whole lines, or poll for the exit. The
 * mutex guards the buffer and the end-of-output flag; the reader never touches the pid, which goes
 * back to -1 once Exit has reaped the child.
 */
#include "tests/bus/assigner_child.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace vorl::tests::bus {

using namespace std::chrono_literals;

std::unique_ptr<Child> Child::Start(const std::string& binary, const std::optional<std::string>& brokerFile) {
  auto c = std::unique_ptr<Child>(new Child());
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // The 17 characters include the `=`, so a longer name that begins the same is kept.
    if (std::strncmp(*e, "VORL_BROKER_FILE=", 17) != 0) env.emplace_back(*e);
  }
  if (brokerFile) env.push_back("VORL_BROKER_FILE=" + *brokerFile);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = binary;
  char* argv[] = {path.data(), nullptr};

  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before the prctl call sends no death signal; the changed parent pid is
    // what shows it.
    if (getppid() != parent) _exit(1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(fds[1], 2);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  // With this copy left open the reader would never see the end of the pipe, and joining it would
  // hang.
  close(fds[1]);
  c->pid_ = pid;
  c->reader_ = std::thread([c = c.get(), fd = fds[0]] {
    char buf[4096];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard lock(c->mu_);
      if (n <= 0) {
        c->eof_ = true;
        c->cv_.notify_all();
        break;
      }
      c->err_.append(buf, static_cast<size_t>(n));
      c->cv_.notify_all();
    }
    close(fd);
  });
  return c;
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  if (reader_.joinable()) reader_.join();
}

std::optional<std::string> Child::Line(const std::regex& re, std::chrono::seconds within) {
  std::unique_lock lock(mu_);
  std::optional<std::string> found;
  // Each check scans from the start, so a line printed before the call counts, while text with no
  // newline yet does not.
  cv_.wait_for(lock, within, [&] {
    size_t start = 0;
    for (size_t end; (end = err_.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = err_.substr(start, end - start);
      if (std::regex_match(line, re)) {
        found = line;
        return true;
      }
    }
    return eof_;
  });
  return found;
}

int Child::Exit(std::chrono::seconds within) {
  auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      // Joined before returning, so Stderr() then holds the last output too.
      if (reader_.joinable()) reader_.join();
      return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

void Child::Signal(int sig) const { kill(pid_, sig); }

std::string Child::Stderr() {
  std::lock_guard lock(mu_);
  return err_;
}

std::regex logLine(const std::string& message, bool rest) {
  // Turns n1.m into n1\.m, so the message matches only as literal text.
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex("vorl-delivery-assigner: \\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} " +
                    std::regex_replace(message, special, R"(\$&)") + (rest ? ".*" : ""));
}

}  // namespace vorl::tests::bus
