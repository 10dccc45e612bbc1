// A real bus for integration tests: a nats-server with JetStream on a free
// loopback port, its store in a temporary folder and its configuration
// generated (users with passwords, one whose publish is restricted, TLS
// when asked). It can be stopped and started again on the same port with
// the same store, and it is stopped by its process id.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/bus/kv.h"
#include "platform/errors/errors.h"

namespace vorl::tests::bus {

namespace pbus = vorl::platform::bus;

struct User {
  std::string name;
  // Left empty, a random password is made.
  std::string password;
  // Subjects (wildcards allowed) this user may not publish to.
  std::vector<std::string> denyPublish;
};

struct ServerConfig {
  std::vector<User> users;
  // PEM files of the server's certificate (chain) and key; both empty for a
  // plain server.
  std::string certFile;
  std::string keyFile;
  // A member of a cluster on loopback: its name, the cluster's, the port
  // its routes listen on and those of every member; all empty or 0 for a
  // server alone.
  std::string serverName;
  std::string clusterName;
  int clusterPort = 0;
  std::vector<int> routePorts;
  // The port of the server's HTTP monitoring on loopback; 0 for none.
  int monitorPort = 0;
};

// "admin", who may do everything; "limited", whose publishes to
// "$JS.API.STREAM.INFO.KV_secret" and "denied.>" the server refuses; and
// "n1.caller.p1", a process account of node n1 and module caller.
ServerConfig DefaultConfig();

class Server {
 public:
  static Result<std::unique_ptr<Server>> Start(ServerConfig cfg);
  ~Server();

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "nats://127.0.0.1:<port>", or "tls://…" for a TLS server.
  std::string URL() const;
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  bool Running() const { return pid_ > 0; }
  // The temporary folder that holds the store, configuration and log.
  const std::string& Dir() const { return dir_; }
  // The user of that name (with its generated password).
  const User& UserNamed(const std::string& name) const;

  // Stops the server (SIGTERM, then SIGKILL after 5 s) and waits for it.
  Status Stop();
  // Ends it at once, as a crash would (SIGKILL), and waits for it.
  Status Kill();
  const ServerConfig& Config() const { return cfg_; }
  // Starts it again on the same port with the same store and configuration.
  Status StartAgain();
  Status Restart();

  // Connection settings for a user: the URL, user and password, reconnects
  // without end and a short reconnect wait.
  void Configure(pbus::Options& opts, const std::string& user) const;
  Result<pbus::Connection> Connect(const std::string& user = "admin") const;

  // Set-up through an admin connection of the fixture's own.
  Result<pbus::KeyValue> CreateBucket(const std::string& bucket, int history = 1);
  Status CreateStream(const pbus::StreamConfig& cfg);
  Status CreatePullConsumer(const std::string& stream, const pbus::ConsumerConfig& cfg);
  Result<pbus::JetStream> Admin();

 private:
  Server() = default;
  Status launch();
  Status waitReady(size_t logOffset);

  ServerConfig cfg_;
  std::string dir_;
  std::string binary_;
  std::string confFile_;
  std::string logFile_;
  int port_ = 0;
  pid_t pid_ = -1;
  pbus::Connection admin_;
  pbus::JetStream adminJs_;
};

// One server per test binary with DefaultConfig, started at first use and
// stopped when the binary exits. Call it from the test's main task: the
// server is tied to the task that started it and dies with it.
Server& Shared();

// A loopback port free at the moment.
Result<int> FreePort();

// Random lower-case hexadecimal text of 2*n digits.
std::string RandomHex(size_t n);

}  // namespace vorl::tests::bus
