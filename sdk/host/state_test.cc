/*
 * Drives KeptState against a ScriptedHost that plays the runtime: a Respond callback sees each
 * request and returns the answer text, or nullopt for a method it does not handle. Store is such a
 * callback with its records in a map, for tests whose requests build on each other; the others use
 * simpler answers or none. The checks compare exact request texts, decoded results, error texts
 * and the handlers left in the channel. Where a request has to time out, ShortTimeout keeps the
 * wait to 100ms.
 */
#include "sdk/host/state.h"

#include <gtest/gtest.h>
#include <latch>
#include <map>

#include "sdk/host/scripted_host_test.h"

namespace vorl::sdk {
namespace {

using namespace std::chrono_literals;
using hosttest::ErrorFor;
using hosttest::OwnRequest;
using hosttest::ResultFor;
using hosttest::ScriptedHost;
using hosttest::ShortTimeout;
using platform::clock::Millisecond;

// A runtime that keeps one state's records in a map.
class Store {
 public:
  // Logs the request, parses its params and picks the answer by method. The lock spans the whole
  // call, so the log, the records and the revision move together. The state name is not looked at:
  // records are filed by key alone.
  std::optional<std::string> operator()(const OwnRequest& r) {
    std::lock_guard lock(mu_);
    sent.push_back(r.method + " " + r.params);
    auto doc = json::ParseWhole(r.params);
    if (!doc) return ErrorFor(r, -32602, "bad params");
    const auto* key = doc->Root().Find("key");
    // A keys request carries no key, so a missing one reads as empty instead of failing.
    std::string k = key ? std::string(key->AsString()) : "";
    if (r.method == "vorl/state.get") {
      auto it = records_.find(k);
      if (it == records_.end()) return ResultFor(r, "null");
      // The key is spliced in without escaping, so keys used with this store must hold no quotes
      // or backslashes. The value is already JSON text and goes in bare.
      return ResultFor(r, R"({"key":")" + k + R"(","value":)" + it->second.first + R"(,"revision":)" +
                              std::to_string(it->second.second) + "}");
    }
    if (r.method == "vorl/state.put") {
      // This one key plays the lost race. It is refused before the records or the revision change.
      if (k == "raced") return ErrorFor(r, CodeChanged, "raced was written by another writer first");
      // The revision counts up across all keys, not per key, and is raised before it is stored:
      // from 40, the first put gets 41.
      records_[k] = {std::string(doc->Root().Find("value")->Raw()), ++revision_};
      return ResultFor(r, R"({"revision":)" + std::to_string(revision_) + "}");
    }
    if (r.method == "vorl/state.keys") {
      std::string list = "[";
      // A size above 1 means a name already follows the opening bracket, so a comma is due: [ then
      // ["oak.x" then ["oak.x","oak.y". The map yields the names sorted.
      for (const auto& [name, _] : records_) list += (list.size() > 1 ? ",\"" : "\"") + name + "\"";
      return ResultFor(r, list + "]");
    }
    return std::nullopt;
  }
  // Each request as its method, a space and its raw params, in order of arrival. Tests read it
  // without mu_, which is fine once their calls have returned.
  std::vector<std::string> sent;

 private:
  std::mutex mu_;
  std::map<std::string, std::pair<std::string, uint64_t>> records_;
  uint64_t revision_ = 40;
};

TEST(KeptStateTest, GetPutKeysRoundTrip) {
  ScriptedHost host;
  auto store = std::make_shared<Store>();
  host.Respond([store](const OwnRequest& r) { return (*store)(r); });
  KeptState puts = KeptStateOf("puts");

  auto missing = puts.Get("oak.x");
  ASSERT_TRUE(missing) << missing.error().Text();
  EXPECT_FALSE(missing->has_value());

  // The members are set as v, then step, but the request checked below has step first and writes
  // the float 1 as 1.
  json::Any put = json::Any::Object();
  put.Set("v", json::Any::Float(1));
  put.Set("step", json::Any::String("asked"));
  auto rev = puts.Put("oak.x", put);
  ASSERT_TRUE(rev) << rev.error().Text();
  EXPECT_EQ(*rev, 41u);
  // Raw text loses its spaces on the way out but keeps its member order, z before a, unlike the
  // object above.
  EXPECT_EQ(puts.Put("oak.y", JSONValue::Raw(R"({"z": 1, "a": [true]})")).value(), 42u);
  EXPECT_EQ(puts.Put("oak.z", "text").value(), 43u);

  auto got = puts.Get("oak.y");
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ(**got, (StateEntry{"oak.y", json::Raw{R"({"z":1,"a":[true]})"}, 42}));

  auto keys = puts.Keys();
  ASSERT_TRUE(keys);
  EXPECT_EQ(*keys, (std::vector<std::string>{"oak.x", "oak.y", "oak.z"}));

  // Another module's state goes by its dotted name, unchanged.
  EXPECT_TRUE(KeptStateOf("vorl-delivery-indexer.modules").Get("m"));

  EXPECT_EQ(store->sent, (std::vector<std::string>{
                             R"(vorl/state.get {"key":"oak.x","state":"puts"})",
                             R"(vorl/state.put {"key":"oak.x","state":"puts","value":{"step":"asked","v":1}})",
                             R"(vorl/state.put {"key":"oak.y","state":"puts","value":{"z":1,"a":[true]}})",
                             R"(vorl/state.put {"key":"oak.z","state":"puts","value":"text"})",
                             R"(vorl/state.get {"key":"oak.y","state":"puts"})",
                             R"(vorl/state.keys {"state":"puts"})",
                             R"(vorl/state.get {"key":"m","state":"vorl-delivery-indexer.modules"})",
                         }));
}

TEST(KeptStateTest, ALostRevisionRaceIsErrChanged) {
  ScriptedHost host;
  auto store = std::make_shared<Store>();
  host.Respond([store](const OwnRequest& r) { return (*store)(r); });
  auto rev = KeptStateOf("puts").Put("raced", "x");
  ASSERT_FALSE(rev);
  // The runtime's message comes through word for word, and the error still matches ErrChanged, so
  // a caller need not compare texts.
  EXPECT_EQ(rev.error().Text(), "raced was written by another writer first");
  EXPECT_TRUE(Is(rev.error(), ErrChanged));
}

TEST(KeptStateTest, ResultsOfTheWrongShape) {
  ScriptedHost host;
  // The callback holds this by reference, so setting it before a call chooses that call's answer.
  std::string result;
  host.Respond([&](const OwnRequest& r) -> std::optional<std::string> {
    if (result.empty()) return R"({"id":")" + r.id + R"("})";  // no "result" at all
    return ResultFor(r, result);
  });
  KeptState s = KeptStateOf("s");
  struct Case {
    std::string result;
    // getEntry counts only when Get succeeds; in a row with getFails set it is not checked.
    bool getEntry, getFails, putFails, keysFail;
  };
  // An entry also satisfies Put, which takes its revision and passes over the other members. A
  // revision of -1 fails both Get and Put, since the field is unsigned. Null passes all three,
  // while a missing result passes only Get, which reads it as no record.
  for (const Case& c : std::vector<Case>{
           {"", false, false, true, true},
           {"null", false, false, false, false},
           {R"({"key":"k","value":1,"revision":3})", true, false, false, true},
           {R"({"revision":-1})", true, true, true, true},
           {"5", false, true, true, true},
           {R"(["a","b"])", false, true, true, false},
       }) {
    result = c.result;
    auto got = s.Get("k");
    EXPECT_EQ(!got, c.getFails) << "get " << c.result;
    if (got) {
      EXPECT_EQ(got->has_value(), c.getEntry) << "get " << c.result;
    }
    EXPECT_EQ(!s.Put("k", "v"), c.putFails) << "put " << c.result;
    EXPECT_EQ(!s.Keys(), c.keysFail) << "keys " << c.result;
  }
  // Null decodes to an empty list of keys, not to an error.
  result = "null";
  EXPECT_EQ(s.Keys().value(), std::vector<std::string>{});
  result = R"({"revision":7})";
  EXPECT_EQ(s.Put("k", "v").value(), 7u);
  result = "5";
  EXPECT_EQ(s.Get("k").error().Text(), "json: cannot unmarshal number into value of type object");
}

TEST(KeptStateTest, AnUnanswerableRequestTimesOut) {
  ScriptedHost host;
  // No Respond is set, so the request goes out and nothing answers it. The error names the method
  // and the shortened wait.
  ShortTimeout shorter(100 * Millisecond);
  auto got = KeptStateOf("puts").Get("k");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "the runtime did not answer vorl/state.get in 100ms");
  // A value that cannot be written is refused at once, and nothing is sent.
  EXPECT_EQ(host.Next(),
            R"({"id":"bundle-1","jsonrpc":"2.0","method":"vorl/state.get","params":{"key":"k","state":"puts"}})");
  // The text breaks off inside an object, so ask fails at Text() before sending. The timed-out get
  // was taken off by Next above, so Quiet would notice a request from this put.
  auto put = KeptStateOf("puts").Put("k", JSONValue::Raw("{\"a\":"));
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().Text(), "unexpected end of JSON input");
  EXPECT_TRUE(host.Quiet());
}

TEST(KeptStateTest, AChangeBeforeTheWatchAnswerStillReachesItsHandler) {
  ScriptedHost host;
  // Handlers run on tasks of their own, so heard needs a lock both there and in the checks at the
  // end.
  std::mutex mu;
  std::vector<StateChange> heard;
  host.Respond([&](const OwnRequest& r) -> std::optional<std::string> {
    if (r.method != "vorl/state.watch") return std::nullopt;
    EXPECT_EQ(r.params, R"({"key":"","state":"puts"})");
    // The runtime hands over the first changes before it answers.
    host.Send(R"({"id":"c1","jsonrpc":"2.0","method":"vorl/state","params":{"watch":")" + r.id +
              R"(","change":{"state":"puts","key":"oak.x","op":"put","value":{"b":1},"revision":5,"current":true}}})");
    host.Send(R"({"id":"c2","jsonrpc":"2.0","method":"vorl/state","params":{"watch":")" + r.id +
              R"(","change":{"state":"puts","key":"oak.y","op":"delete","revision":6}}})");
    return ResultFor(r, "{}");
  });
  auto st = KeptStateOf("puts").Watch("", [&](const StateChange& c) -> Status {
    {
      std::lock_guard lock(mu);
      heard.push_back(c);
    }
    // A handler's failure becomes the error answer to that one change; the other change still gets
    // its empty result.
    if (c.Op == "delete") return Fail("cannot take a delete");
    return Ok();
  });
  ASSERT_TRUE(st) << st.error().Text();
  // Each answer leaves once its handler returned.
  std::vector<std::string> answers = {host.Next().value_or(""), host.Next().value_or("")};
  // The two tasks may finish in either order. Sorted as text, the answer starting with "error"
  // comes before the one starting with "id".
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{
                         R"({"error":{"code":-32000,"message":"cannot take a delete"},"id":"c2","jsonrpc":"2.0"})",
                         R"({"id":"c1","jsonrpc":"2.0","result":{}})"}));
  std::lock_guard lock(mu);
  // Revisions 5 and 6 give a fixed order whichever handler ran first. The delete was sent without
  // value or current, so these keep their defaults, empty and false.
  std::sort(heard.begin(), heard.end(), [](auto& a, auto& b) { return a.Revision < b.Revision; });
  EXPECT_EQ(heard, (std::vector<StateChange>{{"puts", "oak.x", "put", json::Raw{R"({"b":1})"}, 5, true},
                                             {"puts", "oak.y", "delete", json::Raw{}, 6, false}}));
}

TEST(KeptStateTest, AWatchThatFailsTakesItsHandlerAway) {
  ScriptedHost host;
  ShortTimeout shorter(100 * Millisecond);
  bool called = false;
  auto st = KeptStateOf("puts").Watch("k", [&](const StateChange&) {
    called = true;
    return Ok();
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "the runtime did not answer vorl/state.watch in 100ms");
  // Takes the watch request off the host's queue, so that the next Next returns the answer to the
  // change sent below.
  auto request = host.Next();
  ASSERT_TRUE(request);
  EXPECT_EQ(*request,
            R"({"id":"bundle-1","jsonrpc":"2.0","method":"vorl/state.watch","params":{"key":"k","state":"puts"}})");
  // The change names bundle-1, the id the timed-out watch was stored under. With that entry erased
  // it gets an error answer, and the handler is not called.
  host.Send(R"({"id":9,"method":"vorl/state","params":{"watch":"bundle-1","change":{"key":"k","op":"put"}}})");
  EXPECT_EQ(host.Next(),
            R"({"error":{"code":-32602,"message":"vorl/state names no watch of this bundle"},"id":9,"jsonrpc":"2.0"})");
  EXPECT_FALSE(called);

  // A refusal takes it away just the same.
  host.Respond([](const OwnRequest& r) { return ErrorFor(r, -32000, "no such state"); });
  st = KeptStateOf("nope").Watch("", [](const StateChange&) { return Ok(); });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "no such state");
  // Neither the timeout nor the refusal may leave an entry behind. The map is read under mu, as
  // Watch itself does.
  auto ch = live();
  std::lock_guard lock((*ch)->mu);
  EXPECT_TRUE((*ch)->watches.empty());
}

TEST(KeptStateTest, OnlyAnnouncedStatesMayBeUsed) {
  ScriptedHost host;
  host.Respond([](const OwnRequest& r) { return ResultFor(r, "null"); });
  // The announcement outlives the objects of this test, so the destructor clears it even when the
  // test leaves early.
  struct Forget {
    ~Forget() { forgetAnnouncement(); }
  } forget;
  // While nothing is announced, every name passes.
  EXPECT_TRUE(refusedUnannounced("wants"));
  keepAnnouncement(R"({"v":1,"module":"m","states":[{"name":"asks"}]})", {"asks"});
  // The host answers null to everything, which Get accepts, so success here means the name was let
  // through. The dotted name passes although it was not announced.
  EXPECT_TRUE(KeptStateOf("asks").Get("k"));
  EXPECT_TRUE(KeptStateOf("other-module.wants").Get("k"));
  const std::string refusal =
      R"(the state "wants" is not among the states this module announced it keeps (stdio.Keeps))";
  KeptState wants = KeptStateOf("wants");
  EXPECT_EQ(wants.Get("k").error().Text(), refusal);
  EXPECT_EQ(wants.Put("k", "v").error().Text(), refusal);
  EXPECT_EQ(wants.Put("k", JSONValue::Raw("{")).error().Text(), refusal) << "the refusal wins over a bad value";
  EXPECT_EQ(wants.Keys().error().Text(), refusal);
  // A watch is not checked against the announcement.
  EXPECT_TRUE(KeptStateOf("wants").Watch("", [](const StateChange&) { return Ok(); }));
}

}  // namespace
}  // namespace vorl::sdk
