// The assigner program end to end: the built binary runs as a child process
// in the bus mode against a nats-server of each test's own (the program binds
// fixed bucket names, so no two tests share a server), and the test reads
// what it prints and how it ends.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "platform/bus/kv.h"
#include "platform/crypto/crypto.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/keys.h"
#include "sdk/process/pin.h"
#include "tests/bus/assertions.h"
#include "tests/bus/assigner_bus.h"
#include "tests/bus/assigner_child.h"
#include "tests/bus/server.h"
#include "tests/support/eventually.h"

namespace vorl::tests::bus {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pbus::Context;

constexpr const char* kUser = "n0.vorl-delivery-assigner.e2e";
const std::string kPrefix = "vorl-delivery-assigner: ";

class Assigner : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(startBus(/*streams=*/true)); }

  // A server of the test's own, its buckets made, the streams only when
  // asked, and an account file for it.
  // With a certificate, the server speaks TLS only and the set-up pins it.
  void startBus(bool streams, const std::string& certFile = "", const std::string& keyFile = "",
                const std::string& pin = "") {
    if (pinned_.Valid()) pinned_.Close();
    server_.reset();
    ServerConfig cfg;
    cfg.users = {{"admin", "", {}}, {kUser, "", {}}};
    cfg.certFile = certFile;
    cfg.keyFile = keyFile;
    ASSERT_OK_AND_ASSIGN(s, Server::Start(cfg));
    server_ = std::move(s);
    if (pin.empty()) {
      ASSERT_OK_AND_ASSIGN(js, server_->Admin());
      js_ = js;
    } else {
      pbus::Options opts;
      server_->Configure(opts, "admin");
      ASSERT_OK(sdk::process::PinnedToFingerprint(pin).Apply(opts));
      ASSERT_OK_AND_ASSIGN(nc, pbus::Connection::Connect(opts));
      pinned_ = nc;
      ASSERT_OK_AND_ASSIGN(js, pinned_.JetStreamContext());
      js_ = js;
    }
    ASSERT_OK(SetUpAssignerBuckets(Context{}, js_));
    if (streams) ASSERT_OK(SetUpAssignerStreams(Context{}, js_));
    accountFile_ = writeAccount("");
  }

  // Starts the program on the account file and waits for its start line,
  // which counts `buckets`.
  void startProgram(std::unique_ptr<Child>& child, const std::string& account, int buckets = 17) {
    child = Child::Start(VORL_ASSIGNER_BINARY, account);
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(child->Line(
        logLine(std::string("started on the account ") + kUser + ", reading " + std::to_string(buckets) + " buckets")))
        << child->Stderr();
  }

  // Stops it as the operator would, and sees it end well.
  static void expectStops(Child& child) {
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Exit(), 0) << child.Stderr();
  }

  // An account file for the assigner's user on the test's server.
  std::string writeAccount(const std::string& fingerprint) {
    std::string path = server_->Dir() + "/account-" + RandomHex(3) + ".json";
    std::ofstream out(path);
    out << R"({"url":")" << server_->URL() << R"(","node":"n0","module":"vorl-delivery-assigner","user":")" << kUser
        << R"(","password":")" << server_->UserNamed(kUser).password << R"(","fingerprint":")" << fingerprint
        << R"("})";
    return path;
  }

  Status deleteBucket(const std::string& bucket) { return js_.DeleteKeyValue(Context{}, bucket); }

  // The body of the first announcement the program made on the events
  // stream, or nothing when there is none.
  std::optional<std::string> announcement() {
    std::string durable = "seen-" + RandomHex(3);
    if (!server_->CreatePullConsumer(
            kEventsStream, {.durable = durable, .filterSubject = "vorl.mod.vorl-delivery-assigner.event.states"})) {
      return std::nullopt;
    }
    auto consumer = js_.BindPull(Context{}, kEventsStream, durable);
    if (!consumer) return std::nullopt;
    auto msg = consumer->FetchOne(Context{}, 2000);
    if (!msg) return std::nullopt;
    return std::string(msg->Data());
  }

  // Waits until the bucket has a consumer: the program's watch of it.
  bool watched(const std::string& bucket) {
    auto nc = server_->Connect();
    if (!nc) return false;
    const bool seen = support::Eventually([&] {
      auto reply = nc->Request(Context{}, "$JS.API.CONSUMER.NAMES.KV_" + bucket, "{}", {}, 5000);
      return reply && reply->Data().find(R"("total":0,)") == std::string_view::npos &&
             reply->Data().find(R"("consumers":[")") != std::string_view::npos;
    });
    nc->Close();
    return seen;
  }

  // Records that make the first pass write the want of module m on n1.
  void readyWant() {
    const std::string fp = "src2:" + std::string(64, 'a');
    const std::string manifest = std::string(64, 'b');
    auto put = [&](const std::string& bucket, const std::string& key, const std::string& value) {
      auto kv = js_.BindKeyValue(Context{}, bucket);
      ASSERT_TRUE(kv) << bucket;
      ASSERT_TRUE(kv->Put(Context{}, key, value)) << bucket << " " << key;
    };
    put("vorl-delivery-watchman_presence", "n1", R"({"v":1,"online":true})");
    put("vorl-delivery-indexer_manifests", manifest,
        R"({"v":1,"module":"m","manifest":"{\"module\":\"m\",\"provides\":[\"http-site\"]}"})");
    put("vorl-delivery-indexer_modules", "m",
        R"({"v":1,"fp2":")" + fp + R"(","manifest":")" + manifest + R"(","repository":"r/x","commit":"c"})");
    put("vorl-delivery-builder_builds", *sdk::delivery::BuilderBuildKey("m", fp),
        R"({"v":1,"state":"done","by":"builder-1","step":"test","manifest":")" + manifest + R"("})");
    put("vorl-controller_grants", *sdk::delivery::ControllerGrantKey("m", fp), R"({"v":1})");
    put("vorl-controller_composed", *sdk::delivery::ComposedKey("n1", "m", fp),
        R"({"v":1,"digest":"sha256:)" + std::string(64, 'd') + R"(","judgement":"neither"})");
    put("vorl-controller_assignments", "a-m", R"({"node":"n1","module":"m"})");
  }

  // Whether the program's first pass has written the want readyWant asks
  // for: by then every watch has started and delivered its current values.
  bool firstPassDone() {
    return support::Eventually([&] {
      auto kv = js_.BindKeyValue(Context{}, "vorl-delivery-assigner_wants");
      return kv && kv->Get(Context{}, "want.n1.m");
    });
  }

  void TearDown() override {
    if (pinned_.Valid()) pinned_.Close();
  }

  std::unique_ptr<Server> server_;
  pbus::Connection pinned_;
  pbus::JetStream js_;
  std::string accountFile_;
};

TEST_F(Assigner, StartsOnTheAccountAnnouncesWhatItKeepsAndStopsOnSIGTERM) {
  auto child = Child::Start(VORL_ASSIGNER_BINARY, accountFile_);
  ASSERT_NE(child, nullptr);
  auto started = child->Line(logLine(std::string("started on the account ") + kUser + ", reading 17 buckets"));
  ASSERT_TRUE(started) << child->Stderr();
  // The announcement goes out before the start line.
  std::optional<std::string> said = announcement();
  ASSERT_TRUE(said);
  EXPECT_NE(said->find(R"("node":"n0")"), std::string::npos) << *said;
  for (const char* state : {"asks", "compositions", "differences", "puts", "wants"}) {
    EXPECT_NE(said->find(R"({"name":")" + std::string(state) + R"(","readable":true})"), std::string::npos) << *said;
  }
  expectStops(*child);
  EXPECT_EQ(child->Stderr(), *started + "\n") << "a stop says nothing more";
}

TEST_F(Assigner, ASecondSignalDuringTheStopStillEndsWithStatusZero) {
  std::unique_ptr<Child> child;
  ASSERT_NO_FATAL_FAILURE(startProgram(child, accountFile_));
  child->Signal(SIGINT);
  child->Signal(SIGINT);
  expectStops(*child);
}

// Stopping a watch deletes its consumer with a request that waits for the
// server; with the bus gone, those waits must neither add up one watch after
// another nor hold the program past its stop.
TEST_F(Assigner, AStopWithTheBusGoneIsPrompt) {
  std::unique_ptr<Child> child;
  ASSERT_NO_FATAL_FAILURE(startProgram(child, accountFile_));
  // Its watches start after the start line; the manifests' keys are watched last.
  ASSERT_TRUE(watched("vorl-delivery-indexer_manifests")) << child->Stderr();
  ASSERT_OK(server_->Stop());
  const auto start = std::chrono::steady_clock::now();
  child->Signal(SIGTERM);
  EXPECT_EQ(child->Exit(), 0) << child->Stderr();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << child->Stderr();
}

// With a long history to replay, the signal comes while the watches start
// or while the loop waits for their current values: a stop all the same.
TEST_F(Assigner, ASignalBeforeTheFirstPassEndsWithStatusZero) {
  ASSERT_OK_AND_ASSIGN(have, js_.BindKeyValue(Context{}, "node-engine_have"));
  std::vector<pbus::PendingWrite> writes;
  for (int i = 0; i < 20000; ++i) writes.push_back(have.PutAsync(Context{}, "n" + std::to_string(i) + ".m", "{}"));
  for (const auto& w : writes) ASSERT_OK(w.Wait(Context{}));
  std::unique_ptr<Child> child;
  ASSERT_NO_FATAL_FAILURE(startProgram(child, accountFile_));
  expectStops(*child);
  std::string err = child->Stderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(Assigner, StartFailuresArePrintedAndEndWithStatusOne) {
  struct Case {
    std::string name;
    std::optional<std::string> bucketGone;
    std::optional<std::string> brokerFile;
    std::string printed;  // the start of the last word
  };
  std::string badURL = server_->Dir() + "/bad-url.json";
  std::ofstream(badURL) << R"({"url":"nats://127.0.0.1:none","node":"n0","module":"m","user":"u","password":"p"})";
  // A watched peer bucket, a bound-only one and an own one other than puts.
  std::vector<Case> cases = {
      {"blanks only", std::nullopt, " \t ",
       "VORL_BROKER_FILE is not set, so there is no credential to read the bus with"},
      {"no account file", std::nullopt, server_->Dir() + "/none.json",
       "reading the process account at " + server_->Dir() + "/none.json: "},
      {"url the client refuses", std::nullopt, badURL, "connecting to the bus: "},
      {"steps bucket", "vorl-build-go_steps", std::nullopt, "the bucket vorl-build-go_steps cannot be opened: "},
      {"wants bucket", "vorl-delivery-assigner_wants", std::nullopt,
       "the bucket vorl-delivery-assigner_wants cannot be opened: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bucketGone) ASSERT_OK(deleteBucket(*c.bucketGone));
    auto child = Child::Start(VORL_ASSIGNER_BINARY, c.brokerFile ? *c.brokerFile : accountFile_);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->Exit(), 1) << child->Stderr();
    std::string err = child->Stderr();
    EXPECT_TRUE(err.starts_with(kPrefix + c.printed)) << err;
    EXPECT_EQ(err.find("started on the account"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    if (c.bucketGone) ASSERT_OK(SetUpAssignerBuckets(Context{}, js_));
  }
}

TEST_F(Assigner, RunsWithoutThePutsBucketAndWithoutAnAnnouncement) {
  ASSERT_NO_FATAL_FAILURE(startBus(/*streams=*/false));
  ASSERT_OK(deleteBucket("vorl-delivery-assigner_puts"));
  std::unique_ptr<Child> child;
  ASSERT_NO_FATAL_FAILURE(startProgram(child, accountFile_, 16));
  std::string err = child->Stderr();
  EXPECT_TRUE(std::regex_search(err, logLine("the bucket vorl-delivery-assigner_puts cannot be opened (", true)));
  EXPECT_NE(err.find("): no put is taken further until the assigner starts again\n"), std::string::npos) << err;
  EXPECT_TRUE(std::regex_search(
      err, logLine("what the assigner keeps could not be said on the bus, so its readers are not granted until it is: ",
                   true)))
      << err;
  expectStops(*child);
}

// Both connections pin the bus's certificate, which no authority signed.
TEST_F(Assigner, ConnectsToTheBusWithThePinnedCertificate) {
#if defined(__SANITIZE_THREAD__)
  // The C client reads a secure connection on its own thread while another
  // writes to it under the connection's lock, and the sanitizer now and then
  // reports that inside the TLS library. The program's part of it, the pin,
  // has its own tests.
  GTEST_SKIP() << "the bus client's TLS reads and writes race under ThreadSanitizer";
#endif
  std::string dir = server_->Dir();
  std::string made = "cd " + dir +
                     " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                     " -keyout bus.key -out bus.pem -days 2 -subj /CN=localhost"
                     " && openssl x509 -in bus.pem -outform DER -out bus.der";
  ASSERT_EQ(std::system(("( " + made + " ) >/dev/null 2>&1").c_str()), 0) << "openssl could not make a certificate";
  std::ifstream der(dir + "/bus.der", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(der)), std::istreambuf_iterator<char>());
  std::string pin = "sha256:" + platform::crypto::Sha256Hex(bytes);
  // The certificate lives in the first server's folder, which outlives the
  // start of the second.
  std::string keep = fs::temp_directory_path() / ("vorl-pin-" + RandomHex(4));
  fs::create_directories(keep);
  fs::copy_file(dir + "/bus.pem", keep + "/bus.pem");
  fs::copy_file(dir + "/bus.key", keep + "/bus.key");
  ASSERT_NO_FATAL_FAILURE(startBus(/*streams=*/true, keep + "/bus.pem", keep + "/bus.key", pin));

  std::unique_ptr<Child> child;
  ASSERT_NO_FATAL_FAILURE(startProgram(child, writeAccount(pin)));
  EXPECT_EQ(child->Stderr().find("could not be said"), std::string::npos) << child->Stderr();
  expectStops(*child);
  std::error_code ec;
  fs::remove_all(keep, ec);
}

TEST_F(Assigner, AFingerprintOfBlanksConnectsWithoutTLS) {
  std::unique_ptr<Child> child;
  ASSERT_NO_FATAL_FAILURE(startProgram(child, writeAccount("   ")));
  EXPECT_EQ(child->Stderr().find("could not be said"), std::string::npos) << child->Stderr();
  EXPECT_TRUE(announcement());
  expectStops(*child);
}

// The road of one change: records written by the peers reach the mirror
// through the watches and wake a pass, whose want lands in the wants bucket;
// its echo wakes one more pass, which writes nothing.
TEST_F(Assigner, APeersRecordsBringTheWantOfTheirModule) {
  std::unique_ptr<Child> child;
  ASSERT_NO_FATAL_FAILURE(startProgram(child, accountFile_));

  const std::string fp = "src2:" + std::string(64, 'a');
  const std::string digest = "sha256:" + std::string(64, 'd');
  const std::string manifest(64, 'c');
  auto put = [&](const std::string& bucket, const std::string& key, const std::string& value) -> Status {
    VORL_ASSIGN_OR_RETURN(pbus::KeyValue kv, js_.BindKeyValue(Context{}, bucket));
    VORL_RETURN_IF_ERROR(kv.Put(Context{}, key, value));
    return Ok();
  };
  ASSERT_OK(put("vorl-delivery-indexer_manifests", manifest,
                R"({"v":1,"module":"m","manifest":"{\"module\":\"m\",\"provides\":[\"http-site\"]}"})"));
  ASSERT_OK(put("vorl-delivery-indexer_modules", "m",
                R"({"v":1,"fp2":")" + fp + R"(","manifest":")" + manifest + R"(","repository":"r/x","commit":"c"})"));
  ASSERT_OK(put("vorl-controller_assignments", "a-m", R"({"node":"n1","module":"m"})"));
  ASSERT_OK(put("vorl-delivery-watchman_presence", "n1", R"({"v":1,"online":true})"));
  ASSERT_OK(put("vorl-delivery-builder_builds", *sdk::delivery::BuilderBuildKey("m", fp),
                R"({"v":1,"state":"done","by":"builder-1","step":"test","manifest":")" + manifest + R"("})"));
  ASSERT_OK(put("vorl-controller_grants", *sdk::delivery::ControllerGrantKey("m", fp), R"({"v":1})"));
  ASSERT_OK(put("vorl-controller_composed", *sdk::delivery::ComposedKey("n1", "m", fp),
                R"({"v":1,"digest":")" + digest + R"(","judgement":"neither"})"));

  ASSERT_OK_AND_ASSIGN(wants, js_.BindKeyValue(Context{}, "vorl-delivery-assigner_wants"));
  std::optional<pbus::Entry> want;
  (void)support::Eventually([&] {
    if (auto e = wants.Get(Context{}, "want.n1.m")) want = *e;
    return want.has_value();
  });
  ASSERT_TRUE(want) << child->Stderr();
  EXPECT_EQ(want->value, R"({"v":1,"fp":")" + fp + R"(","composed":")" + digest + R"("})");
  std::this_thread::sleep_for(500ms);
  ASSERT_OK_AND_ASSIGN(later, wants.Get(Context{}, "want.n1.m"));
  EXPECT_EQ(later.revision, want->revision) << "the pass the echo woke wrote nothing";
  EXPECT_EQ(child->Stderr().find("could not"), std::string::npos) << child->Stderr();

  expectStops(*child);
}

// The server ends every watch at once when the account is taken out of its
// configuration: it drops the program's connections and refuses them back,
// and the client gives up.
TEST_F(Assigner, TheEndOfAWatchEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(readyWant());
  std::unique_ptr<Child> child;
  ASSERT_NO_FATAL_FAILURE(startProgram(child, accountFile_));
  // Every watch has started, not only made its consumer: a connection
  // closed while a watch still starts is a start-up fault, told otherwise.
  ASSERT_TRUE(firstPassDone()) << child->Stderr();

  std::string conf = server_->Dir() + "/server.conf";
  std::ifstream in(conf);
  std::string kept, line;
  while (std::getline(in, line)) {
    if (line.find(kUser) == std::string::npos) kept += line + "\n";
  }
  in.close();
  std::ofstream(conf, std::ios::trunc) << kept;
  ASSERT_EQ(kill(server_->Pid(), SIGHUP), 0);

  EXPECT_EQ(child->Exit(60s), 1) << child->Stderr();
  EXPECT_TRUE(std::regex_search(child->Stderr(), std::regex("\n" + kPrefix + "the watch of [a-z_-]+ ended\n$")))
      << child->Stderr();
}

// A watched bucket deleted under the program ends its watch within seconds,
// though the client would go on trying it for good.
TEST_F(Assigner, ADeletedBucketEndsItsWatchAndSoTheProgram) {
  std::unique_ptr<Child> child;
  ASSERT_NO_FATAL_FAILURE(startProgram(child, accountFile_));
  ASSERT_TRUE(watched("vorl-delivery-indexer_manifests")) << child->Stderr();
  ASSERT_OK(deleteBucket("node-engine_have"));
  EXPECT_EQ(child->Exit(10s), 1) << child->Stderr();
  EXPECT_TRUE(child->Stderr().ends_with("\n" + kPrefix + "the watch of node-engine_have ended\n")) << child->Stderr();
}

TEST_F(Assigner, ADeletedPutsBucketSwitchesThePutsOffAndTheProgramRunsOn) {
  std::unique_ptr<Child> child;
  ASSERT_NO_FATAL_FAILURE(startProgram(child, accountFile_));
  ASSERT_TRUE(watched("vorl-delivery-indexer_manifests")) << child->Stderr();
  ASSERT_OK(deleteBucket("vorl-delivery-assigner_puts"));
  EXPECT_TRUE(child->Line(logLine("the watch of vorl-delivery-assigner_puts ended: no put is taken further until the "
                                  "assigner starts again"),
                          10s))
      << child->Stderr();
  expectStops(*child);
}

}  // namespace
}  // namespace vorl::tests::bus
