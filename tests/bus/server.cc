/*
 * Runs a real nats-server as a child process for tests and opens connections to it. Start makes
 * the folder, picks a port and calls launch, which writes the configuration, forks, and lets
 * waitReady poll the log until the server reports itself ready. StartAgain goes through launch too
 * but keeps port and folder, so clients find the same address and store. pid_ ties the calls
 * together: above 0 while a child is held, -1 once it has been reaped. Nothing here locks, so
 * calls that change a Server must not overlap.
 */
#include "tests/bus/server.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

#include "platform/crypto/crypto.h"

namespace vorl::tests::bus {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string RandomHex(size_t n) {
  auto bytes = platform::crypto::RandomBytes(n);
  if (!bytes) {
    std::fprintf(stderr, "test bus: %s\n", bytes.error().Text().c_str());
    std::abort();
  }
  return platform::crypto::HexLower(*bytes);
}

// Keep "admin" in any list passed to Start whose server uses Admin or the creation helpers,
// because they log in under that name.
ServerConfig DefaultConfig() {
  ServerConfig cfg;
  cfg.users.push_back({"admin", "", {}});
  cfg.users.push_back({"limited", "", {"$JS.API.STREAM.INFO.KV_secret", "denied.>"}});
  cfg.users.push_back({"n1.caller.p1", "", {}});
  return cfg;
}

Result<int> FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return Fail("opening a socket to find a free port");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then reads the choice back.
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return Fail("binding a socket to find a free port");
  }
  int port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

namespace {

// Resolves the full path here because launch uses execv, which does not search PATH itself.
Result<std::string> findBinary(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/usr/sbin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    fs::path p = fs::path(dir) / name;
    if (access(p.c_str(), X_OK) == 0) return p.string();
  }
  return Fail(name + " is not installed (it is in the Debian package nats-server)");
}

// A text in the server configuration's double quotes.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A file that does not exist yet reads as empty, so waitReady can poll before the server has
// created its log.
std::string readFrom(const std::string& file, size_t offset) {
  std::ifstream in(file, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return offset < all.size() ? all.substr(offset) : std::string();
}

}  // namespace

// On a failed return the unique_ptr destroys the half-made Server, whose destructor ends any child
// and removes the folder.
Result<std::unique_ptr<Server>> Server::Start(ServerConfig cfg) {
  auto binary = findBinary("nats-server");
  if (!binary) return Fail(binary.error());
  std::unique_ptr<Server> s(new Server());
  s->binary_ = *binary;
  // Filled in before the move into cfg_, so that UserNamed returns the generated passwords and
  // each later launch writes the same ones.
  for (auto& u : cfg.users) {
    if (u.password.empty()) u.password = RandomHex(12);
  }
  s->cfg_ = std::move(cfg);

  std::string tmpl = (fs::temp_directory_path() / "vorl-bus-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return Fail("making a temporary folder for the bus");
  s->dir_ = tmpl;
  s->confFile_ = s->dir_ + "/server.conf";
  s->logFile_ = s->dir_ + "/server.log";

  // A port found free can be taken before the server binds it: try again.
  for (int attempt = 0;; attempt++) {
    auto port = FreePort();
    if (!port) return Fail(port.error());
    s->port_ = *port;
    Status st = s->launch();
    if (st) break;
    // Attempts 0 to 4 make five launches, each on a newly picked port; the last error is the one
    // returned.
    if (attempt == 4) return Fail(st.error());
  }
  return s;
}

Status Server::launch() {
  std::ostringstream conf;
  conf << "listen: " << quoted("127.0.0.1:" + std::to_string(port_)) << "\n";
  conf << "jetstream { store_dir: " << quoted(dir_ + "/store") << " }\n";
  conf << "authorization {\n  users = [\n";
  for (const auto& u : cfg_.users) {
    conf << "    { user: " << quoted(u.name) << ", password: " << quoted(u.password);
    if (!u.denyPublish.empty()) {
      conf << ", permissions: { publish: { deny: [";
      for (size_t i = 0; i < u.denyPublish.size(); i++) conf << (i ? ", " : "") << quoted(u.denyPublish[i]);
      conf << "] } }";
    }
    conf << " }\n";
  }
  conf << "  ]\n}\n";
  // With clusterPort 0 the server name, cluster name and routes are ignored even if set.
  if (cfg_.clusterPort != 0) {
    conf << "server_name: " << quoted(cfg_.serverName) << "\n";
    conf << "cluster {\n  name: " << quoted(cfg_.clusterName)
         << "\n  listen: " << quoted("127.0.0.1:" + std::to_string(cfg_.clusterPort)) << "\n  routes: [";
    for (size_t i = 0; i < cfg_.routePorts.size(); i++) {
      conf << (i ? ", " : "") << quoted("nats-route://127.0.0.1:" + std::to_string(cfg_.routePorts[i]));
    }
    conf << "]\n}\n";
  }
  if (cfg_.monitorPort != 0) conf << "http: " << quoted("127.0.0.1:" + std::to_string(cfg_.monitorPort)) << "\n";
  if (!cfg_.certFile.empty()) {
    conf << "tls { cert_file: " << quoted(cfg_.certFile) << ", key_file: " << quoted(cfg_.keyFile) << " }\n";
  }
  {
    // The inner scope closes the stream, and so flushes it, before the child reads the file.
    std::ofstream out(confFile_, std::ios::trunc);
    out << conf.str();
    if (!out) return Fail("writing the bus configuration " + confFile_);
  }

  // The log carries over from earlier runs. If it already holds 4000 bytes, the search starts at
  // byte 4000, so an old ready line cannot pass for the new one.
  size_t offset = 0;
  if (std::error_code ec; fs::exists(logFile_, ec)) offset = fs::file_size(logFile_, ec);

  pid_t parent = getpid();
  // argv points into these strings, so args must stay unchanged until execv.
  std::vector<std::string> args = {binary_, "-c", confFile_, "-l", logFile_};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return Fail("starting nats-server");
  if (pid == 0) {
    // Never outlive the test that started the server.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, the death signal would never come; a changed
    // parent pid reveals that.
    if (getppid() != parent) _exit(1);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and buffered output copied from the test process.
    _exit(127);
  }
  pid_ = pid;
  Status ready = waitReady(offset);
  // Stop ends a child that is still running; if waitReady has already reaped it, pid_ is -1 and
  // Stop does nothing.
  if (!ready) {
    (void)Stop();
    return ready;
  }
  return Ok();
}

Status Server::waitReady(size_t logOffset) {
  auto until = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // Checked before the log, so a server that dies early is reported at once instead of after 15
    // s.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return Fail("nats-server ended at start: " + readFrom(logFile_, logOffset));
    }
    if (readFrom(logFile_, logOffset).find("Server is ready") != std::string::npos) return Ok();
    std::this_thread::sleep_for(20ms);
  }
  return Fail("nats-server was not ready within 15s: " + readFrom(logFile_, logOffset));
}

Status Server::Stop() {
  // The guard matters beyond saving work: kill with -1 would signal every process this user may
  // signal.
  if (pid_ <= 0) return Ok();
  kill(pid_, SIGTERM);
  auto until = std::chrono::steady_clock::now() + 5s;
  int status = 0;
  // 0 means still running; the child's pid or an error ends the loop.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  pid_ = -1;
  return Ok();
}

Status Server::Kill() {
  if (pid_ <= 0) return Ok();
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return Ok();
}

Status Server::StartAgain() {
  if (pid_ > 0) return Ok();
  // The port was ours a moment ago; give the kernel a few tries to free it.
  Status st = Ok();
  // The pauses alone add up to 20 x 250 ms = 5 s, on top of the time each launch takes.
  for (int attempt = 0; attempt < 20; attempt++) {
    st = launch();
    if (st) return Ok();
    std::this_thread::sleep_for(250ms);
  }
  return st;
}

Status Server::Restart() {
  if (Status st = Stop(); !st) return st;
  return StartAgain();
}

Server::~Server() {
  // Clients go first because they reconnect without end, and the folder goes last because the
  // running server writes to it.
  if (admin_.Valid()) admin_.Close();
  adminJs_ = {};
  admin_ = {};
  (void)Stop();
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::string Server::URL() const {
  return std::string(cfg_.certFile.empty() ? "nats://" : "tls://") + "127.0.0.1:" + std::to_string(port_);
}

// An unknown name yields an empty user, not an error, so Connect would then try to log in with an
// empty name and password.
const User& Server::UserNamed(const std::string& name) const {
  for (const auto& u : cfg_.users) {
    if (u.name == name) return u;
  }
  static const User none;
  return none;
}

void Server::Configure(pbus::Options& opts, const std::string& user) const {
  const User& u = UserNamed(user);
  opts.URL(URL()).UserInfo(u.name, u.password).MaxReconnect(-1).ReconnectWait(100);
}

Result<pbus::Connection> Server::Connect(const std::string& user) const {
  pbus::Options opts;
  Configure(opts, user);
  return pbus::Connection::Connect(opts);
}

Result<pbus::JetStream> Server::Admin() {
  if (!admin_.Valid()) {
    auto nc = Connect("admin");
    if (!nc) return Fail(nc.error());
    auto js = nc->JetStreamContext();
    if (!js) return Fail(js.error());
    // Stored only after both steps succeed, so a failed call leaves nothing cached and the next
    // one tries again.
    admin_ = *nc;
    adminJs_ = *js;
  }
  return adminJs_;
}

Result<pbus::KeyValue> Server::CreateBucket(const std::string& bucket, int history) {
  auto js = Admin();
  if (!js) return Fail(js.error());
  // The 30 s cover the request only, since Admin has already connected by now.
  auto [ctx, cancel] = platform::context::WithTimeout(pbus::Context(), 30s);
  auto kv = js->CreateKeyValue(ctx, {bucket, history});
  cancel();
  return kv;
}

Status Server::CreateStream(const pbus::StreamConfig& cfg) {
  auto js = Admin();
  if (!js) return Fail(js.error());
  auto [ctx, cancel] = platform::context::WithTimeout(pbus::Context(), 30s);
  Status st = js->AddStream(ctx, cfg);
  cancel();
  return st;
}

Status Server::CreatePullConsumer(const std::string& stream, const pbus::ConsumerConfig& cfg) {
  auto js = Admin();
  if (!js) return Fail(js.error());
  auto [ctx, cancel] = platform::context::WithTimeout(pbus::Context(), 30s);
  Status st = js->AddPullConsumer(ctx, stream, cfg);
  cancel();
  return st;
}

Server& Shared() {
  // Destroyed at normal exit, which stops the server and removes its folder.
  static std::unique_ptr<Server> server = [] {
    auto s = Server::Start(DefaultConfig());
    if (!s) {
      std::fprintf(stderr, "the test bus did not start: %s\n", s.error().Text().c_str());
      std::abort();
    }
    return std::move(*s);
  }();
  return *server;
}

}  // namespace vorl::tests::bus
