// The program on a bus of three servers in a cluster on loopback, every
// bucket and stream kept by all three: its account's url lists them, and it
// rides out the loss of the server it is connected to and then of a stream
// leader. Every change made meanwhile gets its want within a few seconds of
// the peer's acknowledgement, each want is written once (twice only after a
// write the bus reported as failed), and a write the lost leader refused is
// written by the program's own next pass, with no further change.
#include <signal.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "platform/bus/kv.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/keys.h"
#include "tests/bus/assertions.h"
#include "tests/bus/assigner_bus.h"
#include "tests/bus/assigner_child.h"
#include "tests/bus/server.h"
#include "tests/support/eventually.h"

namespace vorl::tests::bus {
namespace {

using namespace std::chrono_literals;
using pbus::Context;
using Clock = std::chrono::steady_clock;
using support::Eventually;

constexpr const char* kUser = "n0.vorl-delivery-assigner.cluster";
const std::string kWants = "vorl-delivery-assigner_wants";
const std::string kHex(64, 'a');
const std::string kFP = "src2:" + kHex;
const std::string kDigest = "sha256:" + std::string(64, 'd');
// The aim is a want within 5 s of its change's acknowledgement; the test
// prints each delay for it, and fails only past this bound, far above the
// aim, so that a slow build (a sanitizer's) measures rather than fails, while
// the old watch's silence of tens of seconds still fails.
constexpr auto kAim = 15s;

// The body of an HTTP GET of the server's monitoring, or "" when it fails.
std::string monitor(int port, const std::string& path) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "";
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  std::string out;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (write(fd, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
      char buf[4096];
      for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return out;
}

// The text of the first match's group in text, or "".
std::string first(const std::string& text, const std::regex& re) {
  std::smatch m;
  return std::regex_search(text, m, re) ? m[1].str() : "";
}

class Cluster : public ::testing::Test {
 protected:
  void SetUp() override {
    int routes[3], monitors[3];
    for (int i = 0; i < 3; i++) {
      ASSERT_OK_AND_ASSIGN(r, FreePort());
      ASSERT_OK_AND_ASSIGN(m, FreePort());
      routes[i] = r;
      monitors[i] = m;
    }
    std::string password = RandomHex(12), admin = RandomHex(12);
    for (int i = 0; i < 3; i++) {
      ServerConfig cfg;
      cfg.users = {{"admin", admin, {}}, {kUser, password, {}}};
      cfg.serverName = "s" + std::to_string(i + 1);
      cfg.clusterName = "vorl";
      cfg.clusterPort = routes[i];
      cfg.routePorts = {routes[0], routes[1], routes[2]};
      cfg.monitorPort = monitors[i];
      ASSERT_OK_AND_ASSIGN(s, Server::Start(cfg));
      servers_.push_back(std::move(s));
    }
    // With blanks around the commas, as a hand-written account may have it.
    urls_ = servers_[0]->URL() + " , " + servers_[1]->URL() + ",  " + servers_[2]->URL();
    pbus::Options opts;
    opts.URL(urls_).UserInfo("admin", admin).MaxReconnect(-1).ReconnectWait(100);
    ASSERT_OK_AND_ASSIGN(nc, pbus::Connection::Connect(opts));
    nc_ = nc;
    ASSERT_OK_AND_ASSIGN(js, nc_.JetStreamContext(2000));
    js_ = js;
    // The cluster takes a moment to choose its leader.
    Status made = Fail("not tried");
    Eventually([&] { return bool(made = SetUpAssignerBus(Context{}, js_, 3)); }, 30s);
    ASSERT_OK(made);
    account_ = servers_[0]->Dir() + "/account.json";
    std::ofstream(account_) << R"({"url":")" << urls_ << R"(","node":"n0","module":"vorl-delivery-assigner","user":")"
                            << kUser << R"(","password":")" << password << R"("})";
  }

  void TearDown() override {
    if (child_) {
      child_->Signal(SIGTERM);
      EXPECT_EQ(child_->Exit(), 0) << child_->Stderr();
    }
    if (nc_.Valid()) nc_.Close();
  }

  // Writes until the bus takes it (a leader may be away for a moment);
  // the time of the acknowledgement.
  Clock::time_point put(const std::string& bucket, const std::string& key, const std::string& value) {
    const bool taken = Eventually(
        [&] {
          auto [ctx, cancel] = platform::context::WithTimeout(Context{}, 2s);
          auto kv = js_.BindKeyValue(ctx, bucket);
          return kv && kv->Put(ctx, key, value);
        },
        30s);
    if (!taken) ADD_FAILURE() << bucket << " " << key << " was never taken";
    return Clock::now();
  }

  // Module m<i>, built, granted and composed on n1 (online), but not yet
  // assigned: its assignment alone is the change that brings its want.
  void readyModule(int i) {
    const std::string m = "m" + std::to_string(i);
    const std::string manifest = RandomHex(32);
    put("vorl-delivery-indexer_manifests", manifest,
        R"({"v":1,"module":")" + m + R"(","manifest":"{\"module\":\")" + m + R"(\",\"provides\":[\"http-site\"]}"})");
    put("vorl-delivery-indexer_modules", m,
        R"({"v":1,"fp2":")" + kFP + R"(","manifest":")" + manifest + R"(","repository":"r/x","commit":"c"})");
    put("vorl-delivery-builder_builds", *sdk::delivery::BuilderBuildKey(m, kFP),
        R"({"v":1,"state":"done","by":"builder-1","step":"test","manifest":")" + manifest + R"("})");
    put("vorl-controller_grants", *sdk::delivery::ControllerGrantKey(m, kFP), R"({"v":1})");
    put("vorl-controller_composed", *sdk::delivery::ComposedKey("n1", m, kFP),
        R"({"v":1,"digest":")" + kDigest + R"(","judgement":"neither"})");
  }

  // Assigns m<i> to n1; when the change was taken.
  Clock::time_point change(int i) {
    const std::string m = "m" + std::to_string(i);
    Clock::time_point at = put("vorl-controller_assignments", "a-" + m, R"({"node":"n1","module":")" + m + R"("})");
    std::lock_guard lock(mu_);
    changed_[i] = at;
    return at;
  }

  // The want of m<i> as first read after its change, polled; how long after
  // the change that was. Nothing when it did not come within 30 s.
  std::optional<Clock::duration> wantDelay(int i) {
    const std::string key = "want.n1.m" + std::to_string(i);
    std::optional<Clock::duration> delay;
    Eventually(
        [&] {
          auto [ctx, cancel] = platform::context::WithTimeout(Context{}, 500ms);
          auto kv = js_.BindKeyValue(ctx, kWants);
          if (!kv) return false;
          auto e = kv->Get(ctx, key);
          if (!e) return false;
          Clock::time_point seen = Clock::now();
          std::lock_guard lock(mu_);
          firstRevision_[i] = e->revision;
          delay = seen - changed_[i];
          return true;
        },
        30s);
    return delay;
  }

  // The want's revision now.
  uint64_t revisionNow(int i) {
    auto kv = js_.BindKeyValue(Context{}, kWants);
    if (!kv) return 0;
    auto e = kv->Get(Context{}, "want.n1.m" + std::to_string(i));
    return e ? e->revision : 0;
  }

  // The time from now until the wants bucket's stream has a leader again.
  Clock::time_point leaderBack() {
    const std::regex streamLeader(R"re("cluster":\{[^}]*"leader":"([^"]+)")re");
    Eventually(
        [&] {
          auto info = nc_.Request(Context{}, "$JS.API.STREAM.INFO.KV_" + kWants, "", {}, 500);
          return info && !first(std::string(info->Data()), streamLeader).empty();
        },
        30s);
    return Clock::now();
  }

  // The cluster's meta leader, as a live server's monitoring says.
  std::string metaLeader() {
    const std::regex leader(R"re("meta_cluster":\s*\{[^}]*"leader":\s*"([^"]+)")re");
    for (auto& s : servers_) {
      if (!s->Running()) continue;
      if (std::string name = first(monitor(s->Config().monitorPort, "/jsz"), leader); !name.empty()) return name;
    }
    return "";
  }

  // The server the program's first connection is on.
  int programsServer() {
    for (int i = 0; i < 3; i++) {
      if (!servers_[i]->Running()) continue;
      if (monitor(servers_[i]->Config().monitorPort, "/connz").find("\"n0.vorl-delivery-assigner\"") !=
          std::string::npos) {
        return i;
      }
    }
    return -1;
  }

  int named(const std::string& name) {
    for (int i = 0; i < 3; i++) {
      if (servers_[i]->Config().serverName == name) return i;
    }
    return -1;
  }

  // The leader of the wants bucket's stream, made to be neither the
  // cluster's meta leader nor the leader of the assignments' stream, which
  // the changes go to: the change is taken at once, and the program's write
  // of its want meets the leaderless stream.
  int wantsLeaderAlone() {
    const std::regex streamLeader(R"re("cluster":\{[^}]*"leader":"([^"]+)")re");
    auto leaderOf = [&](const std::string& stream) {
      auto info = nc_.Request(Context{}, "$JS.API.STREAM.INFO." + stream, "", {}, 2000);
      return info ? first(std::string(info->Data()), streamLeader) : "";
    };
    const std::string wants = "KV_" + kWants, assignments = "KV_vorl-controller_assignments";
    for (int attempt = 0; attempt < 20; attempt++) {
      std::string meta = metaLeader(), leader = leaderOf(wants), other = leaderOf(assignments);
      if (!meta.empty() && !leader.empty() && !other.empty() && leader != meta && leader != other) return named(leader);
      const std::string& move = leader == meta || leader.empty() ? wants : assignments;
      const std::string before = leaderOf(move);
      (void)nc_.Request(Context{}, "$JS.API.STREAM.LEADER.STEPDOWN." + move, "", {}, 2000);
      Eventually(
          [&] {
            std::string now = leaderOf(move);
            return !now.empty() && now != before;
          },
          5s);
    }
    return -1;
  }

  // Moves the leaders of the wants' and the assignments' streams off the
  // server: losing a stream's leader is the next phase's part.
  bool leadersOff(int server) {
    const std::regex streamLeader(R"re("cluster":\{[^}]*"leader":"([^"]+)")re");
    const std::string name = servers_[server]->Config().serverName;
    for (const std::string& stream : {"KV_" + kWants, std::string("KV_vorl-controller_assignments")}) {
      bool off = false;
      for (int attempt = 0; attempt < 20 && !off; attempt++) {
        auto info = nc_.Request(Context{}, "$JS.API.STREAM.INFO." + stream, "", {}, 2000);
        std::string leader = info ? first(std::string(info->Data()), streamLeader) : "";
        off = !leader.empty() && leader != name;
        if (!off) {
          if (!leader.empty()) (void)nc_.Request(Context{}, "$JS.API.STREAM.LEADER.STEPDOWN." + stream, "", {}, 2000);
          Eventually(
              [&] {
                auto again = nc_.Request(Context{}, "$JS.API.STREAM.INFO." + stream, "", {}, 2000);
                std::string now = again ? first(std::string(again->Data()), streamLeader) : "";
                return !now.empty() && now != leader;
              },
              5s);
        }
      }
      if (!off) return false;
    }
    return true;
  }

  // Waits until every replica of the wants bucket's stream is current again.
  bool caughtUp() {
    return Eventually(
        [&] {
          auto info = nc_.Request(Context{}, "$JS.API.STREAM.INFO.KV_" + kWants, "", {}, 2000);
          if (!info) return false;
          std::string body(info->Data());
          size_t current = 0;
          for (size_t at = 0; (at = body.find("\"current\":true", at)) != std::string::npos; at++) current++;
          return current == 2;
        },
        30s);
  }

  // Changes m<from> to m<to> one after another, each of whose wants comes
  // within the aim.
  void changesWithinTheAim(const char* phase, int from, int to) {
    for (int i = from; i <= to; i++) change(i);
    for (int i = from; i <= to; i++) {
      auto d = wantDelay(i);
      ASSERT_TRUE(d) << "m" << i << ": " << child_->Stderr();
      report(phase, i, *d);
      EXPECT_LE(*d, kAim) << "m" << i << ": " << child_->Stderr();
    }
  }

  // Figures for the closing note of a run.
  void report(const char* phase, int i, Clock::duration d) {
    std::printf("%s: the want of m%d came %lld ms after its change\n", phase, i,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
  }

  std::vector<std::unique_ptr<Server>> servers_;
  std::string urls_;
  pbus::Connection nc_;
  pbus::JetStream js_;
  std::string account_;
  std::unique_ptr<Child> child_;
  std::mutex mu_;
  std::map<int, Clock::time_point> changed_;
  std::map<int, uint64_t> firstRevision_;
};

TEST_F(Cluster, RidesOutTheLossOfItsServerAndOfAStreamLeader) {
  put("vorl-delivery-watchman_presence", "n1", R"({"v":1,"online":true})");
  for (int i = 0; i < 8; i++) ASSERT_NO_FATAL_FAILURE(readyModule(i));
  // The program's server is not the meta leader, nor does it lead the
  // streams of the wants and of the changes: losing a leader stalls new
  // consumers or writes until the cluster has chosen another, which no
  // client setting shortens (the stream leader's loss follows below).
  int own = -1;
  for (int attempt = 0; attempt < 8 && own < 0; attempt++) {
    if (child_) {
      child_->Signal(SIGTERM);
      ASSERT_EQ(child_->Exit(), 0) << child_->Stderr();
    }
    child_ = Child::Start(VORL_ASSIGNER_BINARY, account_);
    ASSERT_NE(child_, nullptr);
    ASSERT_TRUE(child_->Line(logLine(std::string("started on the account ") + kUser + ", reading 17 buckets")))
        << child_->Stderr();
    own = programsServer();
    if (own >= 0 && servers_[own]->Config().serverName == metaLeader()) own = -1;
  }
  ASSERT_GE(own, 0);
  ASSERT_TRUE(leadersOff(own));
  change(0);
  ASSERT_TRUE(wantDelay(0)) << child_->Stderr();

  // The server the program is on goes, as in a crash; the changes made
  // while it is away reach their wants.
  ASSERT_OK(servers_[own]->Kill());
  ASSERT_NO_FATAL_FAILURE(changesWithinTheAim("its server gone", 1, 3));
  const std::string name = "the bus connection n0.vorl-delivery-assigner";
  EXPECT_TRUE(child_->Line(logLine(name + " was lost: reconnecting"))) << child_->Stderr();
  EXPECT_TRUE(child_->Line(logLine(name + " is back"))) << child_->Stderr();
  ASSERT_OK(servers_[own]->StartAgain());
  ASSERT_TRUE(caughtUp());

  // The leader of the wants bucket's stream goes: until the others have
  // chosen a new one the bus refuses the program's write, and the program
  // writes it again by itself, with no further change.
  int leader = wantsLeaderAlone();
  ASSERT_GE(leader, 0);
  ASSERT_OK(servers_[leader]->Kill());
  Clock::time_point killed = Clock::now();
  change(4);
  Clock::time_point elected = leaderBack();
  auto healed = wantDelay(4);
  ASSERT_TRUE(healed) << child_->Stderr();
  report("a stream leader gone", 4, *healed);
  std::printf("the stream had a leader again %lld ms after the kill\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elected - killed).count()));
  // The cluster's election is the bus's time, not the program's: its want
  // follows within the aim of the change or within the back-off's bound
  // (1 s) and a pass of the new leader.
  EXPECT_LE(changed_[4] + *healed, std::max(changed_[4] + kAim, elected + 6s)) << child_->Stderr();
  ASSERT_NO_FATAL_FAILURE(changesWithinTheAim("a stream leader gone", 5, 7));

  // Once each; again only where the bus reported a write as failed that it
  // may have taken after all.
  std::string log = child_->Stderr();
  if (log.find(kWants + " want.n1.m4 could not be written") == std::string::npos) {
    std::printf("the new leader was there before the program wrote the want of m4\n");
  }
  for (int i = 0; i <= 7; i++) {
    const std::string key = "want.n1.m" + std::to_string(i);
    if (log.find(kWants + " " + key + " could not be written") == std::string::npos) {
      EXPECT_EQ(revisionNow(i), firstRevision_[i]) << key << ": " << log;
    }
  }
  EXPECT_FALSE(std::regex_search(log, std::regex("the watch of \\S+ ended"))) << log;
}

}  // namespace
}  // namespace vorl::tests::bus
