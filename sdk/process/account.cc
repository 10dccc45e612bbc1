/*
 * Loads an account in three steps: the whole file into a string, the JSON into an Account, then a
 * check for the values that must be present. A failure at any step returns an error naming the
 * path. The name helpers work their strings out of Node, Module and User on each call.
 */
#include "sdk/process/account.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fmt/fmt.h"

namespace vorl::sdk::process {

namespace fmt = vorl::platform::fmt;

std::string Account::InboxPrefix() const { return "_INBOX." + User; }

std::string Account::ProcessID() const {
  std::string prefix = Node + "." + Module + ".";
  // The last dot is part of the prefix: for n1 and build, "n1.build.p7" gives "p7" but "n1.build"
  // gives "".
  if (User.starts_with(prefix)) return User.substr(prefix.size());
  return "";
}

std::string Account::QueueConsumerName() const { return Node + "_" + Module + "_" + ProcessID(); }

namespace {

Result<std::string> readFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail("open " + path + ": " + std::strerror(errno));
  std::string all;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    // A signal interrupted the read before any data came, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      int e = errno;
      close(fd);
      return Fail("read " + path + ": " + std::strerror(e));
    }
    if (n == 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return all;
}

}  // namespace

Result<Account> ReadAccount(const std::string& path) {
  auto text = readFile(path);
  if (!text) return Fail(fmt::Errorf("reading the process account at %s: %w", path, text.error()));
  Account a;
  if (Status st = json::Unmarshal(*text, a); !st) {
    return Fail(fmt::Errorf("the process account at %s is not JSON: %w", path, st.error()));
  }
  // The order decides which missing value is named when several are.
  const std::pair<const char*, const std::string*> required[] = {
      {"url", &a.URL}, {"user", &a.User}, {"password", &a.Password}};
  for (const auto& [name, value] : required) {
    if (value->empty()) return Fail(fmt::Errorf("the process account at %s has no %s", path, name));
  }
  return a;
}

}  // namespace vorl::sdk::process
