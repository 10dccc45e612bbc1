// Events and the announcement of kept states on a real nats-server, with
// the vorl's event stream made here; a server restart shows the
// announcement made again.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <openssl/evp.h>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/json/any.h"
#include "platform/json/codec.h"
#include "platform/regex/regex.h"
#include "sdk/announce/announce.h"
#include "sdk/process/conn.h"
#include "tests/bus/assertions.h"
#include "tests/bus/server.h"
#include "tests/support/eventually.h"

namespace vorl::tests::bus {
namespace {

namespace process = vorl::sdk::process;
namespace announce = vorl::sdk::announce;
namespace json = vorl::platform::json;
namespace clock = vorl::platform::clock;
using namespace std::chrono_literals;
using pbus::Context;
using sdk::EmitOptions;
using sdk::JSONValue;

constexpr const char* kEventStream = "VORL_EVENTS";

// Every message on a subject, as the subscriber heard it.
class Tap {
 public:
  static Result<std::unique_ptr<Tap>> On(const pbus::Connection& nc, const std::string& subject) {
    auto tap = std::unique_ptr<Tap>(new Tap);
    Tap* t = tap.get();
    auto sub = nc.Subscribe(subject, [t](const pbus::Msg& m) {
      std::lock_guard lock(t->mu_);
      t->got_.push_back(m);
      t->cv_.notify_all();
    });
    if (!sub) return Fail(sub.error());
    tap->sub_ = *sub;
    VORL_RETURN_IF_ERROR(nc.Flush(Context()));
    return tap;
  }
  ~Tap() { (void)sub_.Unsubscribe(); }

  std::optional<pbus::Msg> Next(std::chrono::milliseconds within = 5s) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, within, [&] { return !got_.empty(); })) return std::nullopt;
    pbus::Msg m = got_.front();
    got_.pop_front();
    return m;
  }

 private:
  Tap() = default;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<pbus::Msg> got_;
  pbus::Subscription sub_;
};

// How many messages the stream holds on one subject.
struct subjectCount {
  std::map<std::string, uint64_t> subjects;
  static constexpr auto JsonFields() { return json::Fields(json::Field("subjects", &subjectCount::subjects)); }
};
struct filteredInfo {
  subjectCount state;
  static constexpr auto JsonFields() { return json::Fields(json::Field("state", &filteredInfo::state)); }
};

// A message read from the stream by the management interface.
struct storedMsg {
  struct body {
    std::string hdrs;  // the header block in base64
    static constexpr auto JsonFields() { return json::Fields(json::Field("hdrs", &body::hdrs)); }
  } message;
  static constexpr auto JsonFields() { return json::Fields(json::Field("message", &storedMsg::message)); }
};

class Events : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pbus::StreamConfig events;
    events.name = kEventStream;
    events.subjects = {"vorl.mod.*.event.>"};
    events.allowDirect = true;
    ASSERT_OK(Shared().CreateStream(events));
  }

  void SetUp() override {
    ASSERT_OK_AND_ASSIGN(nc, Shared().Connect("admin"));
    watcher_ = nc;
    module_ = "keeper-" + RandomHex(3);
  }
  void TearDown() override {
    for (auto& c : conns_) c.Close();
    watcher_.Close();
  }

  process::Account account(const std::string& node = "n1") const {
    process::Account a;
    a.URL = Shared().URL();
    a.User = "admin";
    a.Password = Shared().UserNamed("admin").password;
    a.Node = node;
    a.Module = module_;
    return a;
  }

  Result<process::Conn> connect(const process::Account& a, std::vector<process::Setting> settings = {}) {
    settings.insert(settings.begin(), [](pbus::Options& o) { o.ReconnectWait(100); });
    auto c = process::Connect(a, settings);
    if (c) conns_.push_back(*c);
    return c;
  }

  std::string subject(const std::string& type) const { return "vorl.mod." + module_ + ".event." + type; }

  // Messages the stream holds on the subject.
  uint64_t stored(const std::string& subj) const {
    auto reply = watcher_.Request(Context(), std::string("$JS.API.STREAM.INFO.") + kEventStream,
                                  R"({"subjects_filter":")" + subj + R"("})");
    if (!reply) return 0;
    filteredInfo info;
    if (!json::Unmarshal(reply->Data(), info)) return 0;
    auto it = info.state.subjects.find(subj);
    return it == info.state.subjects.end() ? 0 : it->second;
  }

  // The raw header block of the newest message the stream holds on the
  // subject.
  std::string storedHeaderBlock(const std::string& subj) const {
    auto reply = watcher_.Request(Context(), std::string("$JS.API.STREAM.MSG.GET.") + kEventStream,
                                  R"({"last_by_subj":")" + subj + R"("})");
    if (!reply) return reply.error().Text();
    storedMsg got;
    if (!json::Unmarshal(reply->Data(), got)) return std::string(reply->Data());
    const std::string& b64 = got.message.hdrs;
    std::string out((b64.size() / 4 + 1) * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    if (n < 0) return "not base64: " + b64;
    out.resize(static_cast<size_t>(n));
    return out;
  }

  std::string encoded(const std::vector<announce::State>& states, const std::string& node = "n1") const {
    announce::States rec;
    rec.Module = module_;
    rec.Node = node;
    rec.List = states;
    return *announce::Encode(rec);
  }

  pbus::Connection watcher_;
  std::vector<process::Conn> conns_;
  std::string module_;
};

bool isUUIDv4(const std::string& s) {
  static const auto re =
      platform::regex::Regex::MustCompile("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return re.FullMatch(s);
}

TEST_F(Events, EmitPublishesTheEventWithItsHeaders) {
  ASSERT_OK_AND_ASSIGN(conn, connect(account()));
  ASSERT_OK_AND_ASSIGN(tap, Tap::On(watcher_, subject(">")));
  json::Any body = json::Any::Object();
  body.Set("step", json::Any::String("a<b"));
  body.Set("node", json::Any::String("n1"));

  clock::Time before = clock::Time::Now();
  ASSERT_OK(conn.Emit("put", JSONValue(body)));
  auto m = tap->Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Subject(), subject("put"));
  EXPECT_EQ(m->Data(), R"({"node":"n1","step":"a\u003cb"})");
  std::string id = m->Header("x-event-id").value_or("");
  EXPECT_TRUE(isUUIDv4(id)) << id;
  EXPECT_EQ(m->Header("Nats-Msg-Id"), id);
  EXPECT_EQ(m->Header("x-source"), module_);
  EXPECT_EQ(m->Header("x-node"), "n1");
  EXPECT_EQ(m->Header("content-type"), "application/json");
  EXPECT_EQ(m->Header("x-causation-id"), std::nullopt);
  EXPECT_EQ(m->Header("x-schema"), std::nullopt);

  std::string at = m->Header("x-time").value_or("");
  auto t = clock::ParseRFC3339(at);
  ASSERT_TRUE(t) << at;
  EXPECT_EQ(t->Offset(), 0);
  EXPECT_TRUE(at.ends_with("Z")) << at;
  if (at.find('.') != std::string::npos) {
    EXPECT_NE(at[at.size() - 2], '0') << at;
  }
  EXPECT_FALSE(t->Before(before.Add(-clock::Second))) << at;
  EXPECT_FALSE(t->After(clock::Time::Now().Add(clock::Second))) << at;

  // The same value again is a second event with a fresh id.
  ASSERT_OK(conn.Emit("put", JSONValue(body)));
  auto again = tap->Next();
  ASSERT_TRUE(again);
  EXPECT_NE(again->Header("x-event-id"), id);
  EXPECT_EQ(stored(subject("put")), 2u);
}

TEST_F(Events, OptionsGiveTheLastNonEmptyValueOfEachField) {
  ASSERT_OK_AND_ASSIGN(conn, connect(account()));
  ASSERT_OK_AND_ASSIGN(tap, Tap::On(watcher_, subject(">")));
  // Ids of this run alone: the stream drops a repeat of an id it has seen,
  // also one from an earlier run in this process.
  const std::string m1 = "m1-" + RandomHex(4), m2 = "m2-" + RandomHex(4);
  struct {
    std::vector<EmitOptions> options;
    std::string id, causation, schema;  // "" for a header not sent
  } cases[] = {
      {{{"c1", "", ""}, {"", "s1", m1}, {"c2", "", ""}}, m1, "c2", "s1"},
      {{{"", "", m1}, {"", "", m2}, {"", "", ""}}, m2, "", ""},
  };
  for (const auto& c : cases) {
    ASSERT_OK(conn.Emit("opts", JSONValue("x"), c.options));
    auto m = tap->Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Header("x-event-id"), c.id);
    EXPECT_EQ(m->Header("Nats-Msg-Id"), c.id);
    EXPECT_EQ(m->Header("x-causation-id").value_or(""), c.causation);
    EXPECT_EQ(m->Header("x-schema").value_or(""), c.schema);
  }
  // An id given twice: the stream keeps the first event only.
  ASSERT_OK(conn.Emit("opts", JSONValue("y"), {{"", "", m2}}));
  EXPECT_EQ(stored(subject("opts")), 2u);
}

TEST_F(Events, EmitFailures) {
  process::Account noNode = account("");
  ASSERT_OK_AND_ASSIGN(conn, connect(noNode));
  ASSERT_OK_AND_ASSIGN(tap, Tap::On(watcher_, subject(">")));

  // A connection with no node still sends the header, empty. The client's
  // own reader mistakes an empty header value, so the stored message's
  // header block is read as the server keeps it.
  ASSERT_OK(conn.Emit("bare", JSONValue()));
  auto m = tap->Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Data(), "null");
  std::string block = storedHeaderBlock(subject("bare"));
  EXPECT_NE(block.find("\r\nx-node: \r\n"), std::string::npos) << block;

  // A body that is not JSON sends nothing.
  EXPECT_FALSE(conn.Emit("bad", JSONValue::Raw("{not json")));
  EXPECT_FALSE(tap->Next(200ms));

  // No stream takes a type of two tokens under a dotted module.
  process::Account dotted = account();
  dotted.Module = "a.b";
  ASSERT_OK_AND_ASSIGN(lost, connect(dotted));
  Status st = lost.Emit("x", JSONValue("y"));
  ASSERT_FALSE(st);
  EXPECT_TRUE(pbus::IsNoResponders(st.error())) << st.error().Text();
}

TEST_F(Events, KeepsAnnouncesAndGuardsTheStateNames) {
  ASSERT_OK_AND_ASSIGN(conn, connect(account()));
  ASSERT_OK_AND_ASSIGN(tap, Tap::On(watcher_, subject("states")));

  // Before any announcement every name passes.
  EXPECT_TRUE(conn.refusedUnannounced("anything"));

  std::vector<announce::State> states = {{"wants", true}, {"asks", true}, {"puts", false}};
  ASSERT_OK(conn.Keeps(states));
  auto m = tap->Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Data(), encoded(states));
  EXPECT_EQ(m->Data(), R"({"v":1,"module":")" + module_ +
                           R"(","node":"n1","states":[{"name":"asks","readable":true},{"name":"puts"},)"
                           R"({"name":"wants","readable":true}]})");

  EXPECT_TRUE(conn.refusedUnannounced("puts"));
  Status refused = conn.refusedUnannounced("differences");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "the state \"differences\" is not among the states " + module_ + " announced it keeps (Conn.Keeps)");
  EXPECT_FALSE(conn.refusedUnannounced("other.wants"));  // a dot changes nothing

  // A list the announcement's check refuses leaves the earlier one in force.
  Status bad = conn.Keeps({{"asks", true}, {"Wants", true}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "announce: " + module_ +
                                    " announces the state \"Wants\", and a state is named locally: lower-case "
                                    "letters, digits and hyphens");
  EXPECT_FALSE(tap->Next(200ms));
  EXPECT_TRUE(conn.refusedUnannounced("wants"));
}

TEST_F(Events, FailedAnnouncementIsStoredAndWrapped) {
  process::Account dotted = account();
  dotted.Module = "a.b";  // no stream takes its events; its own name check refuses it first
  ASSERT_OK_AND_ASSIGN(conn, connect(dotted));
  Status st = conn.Keeps({{"asks", true}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "announce: \"a.b\" is not a module that keeps state: lower-case letters, digits and "
            "hyphens");
  EXPECT_TRUE(conn.refusedUnannounced("wants"));  // nothing was stored

  // The stream refuses nothing here, so the publish fails on a closed
  // connection instead.
  ASSERT_OK_AND_ASSIGN(closed, connect(account()));
  closed.Close();
  Status lost = closed.Keeps({{"asks", true}});
  ASSERT_FALSE(lost);
  EXPECT_TRUE(lost.error().Text().starts_with("announcing what " + module_ + " keeps: ")) << lost.error().Text();
  EXPECT_FALSE(closed.refusedUnannounced("wants"));  // stored all the same
}

TEST_F(Events, ReconnectSendsTheLatestAnnouncementOnce) {
  std::atomic<int> callersHandler{0};
  ASSERT_OK_AND_ASSIGN(conn,
                       connect(account(), {[&](pbus::Options& o) { o.OnReconnected([&] { ++callersHandler; }); }}));
  std::vector<announce::State> first = {{"asks", true}};
  std::vector<announce::State> second = {{"puts", true}, {"wants", true}};
  ASSERT_OK(conn.Keeps(first));
  ASSERT_OK(conn.Keeps(second));
  EXPECT_FALSE(conn.Keeps({{"-bad", true}}));
  const std::string states = subject("states");
  ASSERT_EQ(stored(states), 2u);
  ASSERT_OK_AND_ASSIGN(last, watcher_.DirectGet(Context(), kEventStream, states));
  std::string lastID = last.Header("x-event-id").value_or("");

  ASSERT_OK(Shared().Restart());

  // The announcement stored at the reconnect arrives, as a new event.
  std::optional<pbus::Msg> again;
  (void)support::Eventually([&] {
    auto m = watcher_.DirectGet(Context(), kEventStream, states, 1000);
    if (m && m->Header("x-event-id").value_or(lastID) != lastID) again = *m;
    return again.has_value();
  });
  ASSERT_TRUE(again) << "no announcement after the reconnect";
  EXPECT_EQ(again->Data(), encoded(second));
  EXPECT_EQ(callersHandler.load(), 1);
  std::this_thread::sleep_for(500ms);  // time for a second handler, if one were installed
  EXPECT_EQ(stored(states), 3u);
}

}  // namespace
}  // namespace vorl::tests::bus
