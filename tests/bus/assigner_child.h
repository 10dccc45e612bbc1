// The assigner program as a child process of an end-to-end test: started on
// an account file, its standard error read as it comes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <sys/types.h>
#include <thread>

namespace vorl::tests::bus {

class Child {
 public:
  // Starts the binary with VORL_BROKER_FILE set to brokerFile (unset when
  // absent) in the test's own environment.
  static std::unique_ptr<Child> Start(const std::string& binary, const std::optional<std::string>& brokerFile);

  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits until standard error holds a line matching re (whole), and gives
  // it; nothing when the program ended or the time passed first.
  std::optional<std::string> Line(const std::regex& re, std::chrono::seconds within = std::chrono::seconds(20));

  // The exit status once the program ended by itself; -1 when it did not
  // within the time, or ended by a signal.
  int Exit(std::chrono::seconds within = std::chrono::seconds(20));

  void Signal(int sig) const;

  // Everything it printed on standard error so far.
  std::string Stderr();

 private:
  Child() = default;
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string err_;
  bool eof_ = false;
};

// A line of the program's log: its prefix, the local date and time, the
// message (or, with `rest`, a message that begins so).
std::regex logLine(const std::string& message, bool rest = false);

}  // namespace vorl::tests::bus
