// The operator tools over a store kept in memory: the version forms, the
// checks and their texts, the puts written and listed, and the waits woken
// by what is heard.
#include "cmd/vorl-delivery-assigner/tools.h"

#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <thread>

#include "platform/json/value.h"
#include "sdk/delivery/keys.h"
#include "tests/support/eventually.h"

namespace vorl::assigner {
namespace {

namespace delivery = sdk::delivery;
namespace json = platform::json;
using namespace std::chrono_literals;
using platform::clock::Duration;
using platform::clock::Millisecond;
using platform::clock::Time;

// Drives PutTools over a store in memory with a fixed clock, so whole records and answers can be
// compared word for word. Fixture holds the seeded store and the tools, WaitOf changes the answer
// wait for one scope, and Follower plays the other side: it hooks the store's writes and feeds
// later records to hear from a thread of its own. The answer wait is program-wide, so tests that
// set it must not run side by side in one process.
const std::string kA = "0123456789ab" + std::string(52, '1');
// Shares its first 12 digits with kA and differs from the 13th on: 0123456789ab1 names kA,
// 0123456789ab2 names kB, and 0123456789ab fits both.
const std::string kB = "0123456789ab" + std::string(52, '2');
// Carries the prefix, unlike kA and kB, which are bare digits as the builder's keys hold them.
const std::string kFP = "src2:" + std::string(64, 'e');
const std::string kHostGone = "the host is gone";

// The states of one host, in memory; a state named in a failing set fails
// that operation.
class MemoryStore final : public Store {
 public:
  // A state or key that was never set is a success without an entry, the split RuntimeStore makes
  // too; only a name in getFails gives an error.
  Result<std::optional<Entry>> get(std::string_view state, std::string_view key) override {
    std::lock_guard lock(mu);
    if (getFails.contains(std::string(state))) return Fail(kHostGone);
    auto s = states.find(std::string(state));
    if (s == states.end()) return std::optional<Entry>();
    auto k = s->second.find(std::string(key));
    if (k == s->second.end()) return std::optional<Entry>();
    // The revision is the same for every record, which is enough because PutTools reads only the
    // value.
    return std::optional<Entry>(Entry{k->second, 1});
  }
  Result<std::vector<std::string>> keys(std::string_view state) override {
    std::lock_guard lock(mu);
    if (keysFail.contains(std::string(state))) return Fail(kHostGone);
    std::vector<std::string> out;
    // The host's own order, which need not be sorted.
    for (const auto& [k, v] : states[std::string(state)]) out.insert(out.begin(), k);
    return out;
  }
  Status put(std::string_view state, std::string_view key, std::string_view value) override {
    // Copied under the lock and called after it is released, so a hook may use the store itself
    // without locking mu twice.
    std::function<void(const std::string&, const std::string&)> then;
    {
      std::lock_guard lock(mu);
      if (putFails.contains(std::string(state))) return Fail(kHostGone);
      states[std::string(state)][std::string(key)] = value;
      ++writes;
      then = onPut;
    }
    if (then) then(std::string(key), std::string(value));
    return Ok();
  }

  // Seeds a record without counting a write or running onPut, so that writes shows only what the
  // tools wrote.
  void set(const std::string& state, const std::string& key, std::string value) {
    std::lock_guard lock(mu);
    states[state][key] = std::move(value);
  }
  // An absent record reads as empty text; the tests with a second thread poll this to learn that a
  // put has been written.
  std::string value(const std::string& state, const std::string& key) {
    std::lock_guard lock(mu);
    auto s = states.find(state);
    if (s == states.end()) return "";
    auto k = s->second.find(key);
    return k == s->second.end() ? "" : k->second;
  }

  std::mutex mu;
  std::map<std::string, std::map<std::string, std::string>> states;
  std::set<std::string> getFails, keysFail, putFails;
  int writes = 0;
  // Runs after every write, outside the lock: the bus mode's assigner.
  std::function<void(const std::string& key, const std::string& value)> onPut;
};

// Shortens the wait of assigner_put for one test.
class WaitOf {
 public:
  // The old wait is read in the initialiser, before the body sets the new one, and the destructor
  // puts it back, so a short wait does not reach the next test.
  explicit WaitOf(Duration d) : old_(answerWithin()) { setAnswerWithin(d); }
  ~WaitOf() { setAnswerWithin(old_); }

 private:
  Duration old_;
};

json::Any argsOf(std::string_view text) {
  auto doc = json::ParseWhole(std::string(text));
  EXPECT_TRUE(doc) << text;
  auto any = json::ToAny(doc->Root());
  EXPECT_TRUE(any);
  return *any;
}

// A success gives a fixed text instead of being asked for an error it does not have, so a missing
// refusal shows up as a plain mismatch.
template <class R>
std::string errorText(const R& r) {
  return r ? std::string("(no error)") : r.error().Text();
}

// The answer's JSON text.
std::string textOf(const Result<sdk::JSONValue>& r) {
  // A failed call comes back as text too, so a comparison of whole answers shows the reason.
  if (!r) return "error: " + r.error().Text();
  auto text = r->Text();
  return text ? *text : "unwritable: " + text.error().Text();
}
json::Any answerOf(const Result<sdk::JSONValue>& r) { return argsOf(textOf(r)); }
std::string field(const json::Any& a, std::string_view name) {
  const json::Any* v = a.Find(name);
  // "(none)" stands for a missing member, which lets the tests check that follow is absent and not
  // merely empty.
  return v == nullptr ? "(none)" : v->AsString();
}

// The clock is deliberately off UTC: a put written without the conversion would read 12:00 and not
// 10:00:00Z.
const Time kNow = Time::Date(2026, 5, 1, 12, 0, 0, 0, 2 * 3600);  // 10:00 UTC shown at +02:00

struct Fixture {
  Fixture() {
    // The three modules give the three outcomes of reading "newest": web has a fingerprint, old
    // only a reason for having none, and db a text that does not decode.
    store->set("vorl-delivery-indexer.modules", "web",
               R"({"v":1,"fp2":")" + kFP + R"(","repository":"r","commit":"c"})");
    store->set("vorl-delivery-indexer.modules", "old",
               R"({"v":1,"fp":"src1:abc","none2":"the module keeps no lock file","repository":"r","commit":"c"})");
    store->set("vorl-delivery-indexer.modules", "db", "{");
    // The key of api differs from kA in its last digit alone, so even a prefix of the full 63
    // digits must find it. "not a key" must be passed over.
    for (const std::string& key :
         {"web." + kA, "web." + kB, "api." + kA.substr(0, 63) + "3", std::string("not a key")}) {
      // version looks at the keys only, so the records can be empty objects.
      store->set("vorl-delivery-builder.builds", key, "{}");
    }
  }
  // A put record at a step, asked at `at`.
  static std::string putAt(std::string_view step, const Time& at = kNow, bool hold = false) {
    delivery::Put p;
    // The version is that of kA, so a put of web at 0123456789ab1 asks for the very same build as
    // a record made here.
    p.FP = "src2:" + kA;
    p.Hold = hold;
    p.Why = "earlier";
    p.By = "oak.ops.bo";
    p.At = at.UTC();
    p = p.Said(at, step, "the step's words");
    return *delivery::EncodePut(p);
  }

  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  // Declared after store, because members are initialised in this order and the tools take their
  // pointer from it.
  PutTools tools{store, [] { return kNow; }};
};

TEST(ToolsArguments, ReadAsText) {
  json::Any args = argsOf(R"({"s":"  a b \n","t":true,"f":false,"n":3,"o":{},"z":null})");
  EXPECT_EQ(arg(args, "s"), "a b");
  EXPECT_EQ(arg(args, "t"), "true");
  EXPECT_EQ(arg(args, "f"), "false");
  // A number, an object and a null all read like an argument that was not given.
  EXPECT_EQ(arg(args, "n"), "");
  EXPECT_EQ(arg(args, "o"), "");
  EXPECT_EQ(arg(args, "z"), "");
  EXPECT_EQ(arg(args, "missing"), "");
}

TEST(ToolsVersion, EveryForm) {
  Fixture f;
  // The rows go through blanks and letter case, prefixes with and without "src2:", a prefix that
  // fits two builds, the longest prefix of 63 digits, one digit too few (11), 64 bare digits and a
  // foreign prefix.
  struct Case {
    std::string module, version, want;  // want: the fingerprint, or "!" and the error
  } cases[] = {
      {"web", "newest", kFP},
      {"web", " NeWeSt\t", kFP},
      {"web", "SRC2:" + std::string(64, 'E'), kFP},
      {"web", "0123456789ab1", "src2:" + kA},
      {"web", "src2:0123456789AB2", "src2:" + kB},
      {"web", "0123456789ab",
       "!0123456789ab starts 2 fingerprints of web the builder built (src2:" + kA + ", src2:" + kB +
           "): give more of it"},
      {"web", "src2:0123456789Ab",
       "!0123456789ab starts 2 fingerprints of web the builder built (src2:" + kA + ", src2:" + kB +
           "): give more of it"},
      {"api", kA.substr(0, 63), "src2:" + kA.substr(0, 63) + "3"},
      {"web", "fedcba987654", "!the builder built no web whose fingerprint starts fedcba987654: give it whole"},
      {"web", " 0123456789A ",
       "!\" 0123456789A \" is no version: newest, a fingerprint (src2: and 64 hex digits) or at least its first 12 "
       "hex digits"},
      {"web", kA,
       "!\"" + kA +
           "\" is no version: newest, a fingerprint (src2: and 64 hex digits) or at least its first 12 hex "
           "digits"},
      {"web", "src1:0123456789ab",
       "!\"src1:0123456789ab\" is no version: newest, a fingerprint (src2: and 64 hex digits) or at least its first "
       "12 hex digits"},
      {"api", "newest", "!the indexer holds no module api at the trunk"},
      {"old", "newest", "!the indexer holds no fingerprint of the new form for old: the module keeps no lock file"},
  };
  for (const Case& c : cases) {
    auto got = f.tools.version(c.module, c.version);
    if (c.want.starts_with("!")) {
      // An ambiguous prefix is quoted lowered and without "src2:", while a text that is no version
      // is quoted just as the caller wrote it, blanks included.
      EXPECT_EQ(errorText(got), c.want.substr(1)) << c.version;
    } else {
      // On a failure value_or puts the error's text in place of the fingerprint, so the mismatch
      // names the cause.
      EXPECT_EQ(got.value_or("error: " + errorText(got)), c.want) << c.version;
    }
  }
  // Only the beginning is compared, since the rest is the decoder's own wording.
  EXPECT_TRUE(errorText(f.tools.version("db", "newest")).starts_with("the indexer's db cannot be read: "));

  // Set after the table, which needs both states readable. "newest" asks only the indexer and a
  // prefix only the builder, so each failure shows by itself.
  f.store->getFails.insert("vorl-delivery-indexer.modules");
  f.store->keysFail.insert("vorl-delivery-builder.builds");
  EXPECT_EQ(errorText(f.tools.version("web", "newest")), "the indexer's modules cannot be read: the host is gone");
  EXPECT_EQ(errorText(f.tools.version("web", "0123456789ab")),
            "the builder's builds cannot be listed: the host is gone");
}

TEST(ToolsPut, RefusesBadArgumentsInOrder) {
  Fixture f;
  // The second row has a blank why, a bad version and a bad hold and must be told of the why; the
  // third shows that hold is trimmed but not lowered, as " TRUE " is refused as "TRUE".
  struct Case {
    std::string args, want;
  } cases[] = {
      {R"({"node":"oak","module":"web","version":"newest"})",
       "put says why: it is kept with the put and said in any ask"},
      {R"({"node":"oak","module":"web","version":"nope","why":" ","hold":"maybe"})",
       "put says why: it is kept with the put and said in any ask"},
      {R"({"node":"oak","module":"web","version":"nope","why":"w","hold":" TRUE "})",
       R"(hold is true or false, not "TRUE")"},
      {R"({"node":"oak","module":"web","version":"nope","why":"w"})",
       R"("nope" is no version: newest, a fingerprint (src2: and 64 hex digits) or at least its first 12 hex digits)"},
      {R"({"node":"oak","module":"web","why":"w"})",
       R"("" is no version: newest, a fingerprint (src2: and 64 hex digits) or at least its first 12 hex digits)"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorText(f.tools.doPut(argsOf(c.args), "ana")), c.want) << c.args;
  // The key's own refusal comes first of all.
  EXPECT_EQ(errorText(f.tools.doPut(argsOf(R"({"node":"a.b","module":"web"})"), "ana")),
            errorText(delivery::PutKey("a.b", "web")));
  // None of the refusals above may have reached the write.
  EXPECT_EQ(f.store->writes, 0);
}

TEST(ToolsPut, WritesThePutAtAskedAndAnswersItAsLastHeard) {
  Fixture f;
  // Nobody takes this put further, so doPut waits out the whole 50 ms and answers with "asked".
  WaitOf wait(50 * Millisecond);
  auto answer = f.tools.doPut(argsOf(R"({"node":" oak ","module":"web","version":"newest","why":"try it",
                                         "hold":" true "})"),
                              "oak.ops.ana");
  const std::string at = "2026-05-01T10:00:00Z";
  // The words stand twice, at the top and in the first step, because Said sets both.
  const std::string record = R"({"v":1,"fp":")" + kFP + R"(","hold":true,"why":"try it","by":"oak.ops.ana","at":")" +
                             at + R"(","step":"asked","words":"asked by oak.ops.ana: try it","steps":[{"at":")" + at +
                             R"(","step":"asked","words":"asked by oak.ops.ana: try it"}]})";
  EXPECT_EQ(f.store->value("puts", "oak.web"), record);
  // The substr cuts the record's outer braces just as putAnswer does, which leaves its members
  // beside node and module.
  EXPECT_EQ(
      textOf(answer),
      R"({"node":"oak","module":"web",)" + record.substr(1, record.size() - 2) +
          R"(,"follow":"the put goes on: vorl_wait on vorl-delivery-assigner.put with filter {\"node\": \"oak\", \"module\": \"web\"}, then vorl-delivery-assigner.assigner_puts for where it stands"})");

  // A JSON true holds as well.
  auto again = f.tools.doPut(argsOf(R"({"node":"elm","module":"web","version":"newest","why":"w","hold":true})"), "a");
  // The boolean passes through arg as the text "true" and is a boolean again in the record.
  EXPECT_TRUE(answerOf(again).Find("hold")->AsBool());
}

TEST(ToolsPut, TheSameOpenPutIsAnsweredAsItStands) {
  Fixture f;
  // Ten seconds against the limit of 2 s below: a call that entered await at "build" would fail
  // the check on time.
  WaitOf wait(10 * platform::clock::Second);
  const std::string key = *delivery::PutKey("oak", "web");
  // The seeded put has the version of kA and no hold, which is what the call asks for as well,
  // since its hold is left out.
  f.store->set("puts", key, Fixture::putAt("build"));
  auto start = std::chrono::steady_clock::now();
  auto answer =
      f.tools.doPut(argsOf(R"({"node":"oak","module":"web","version":"0123456789ab1","why":"other"})"), "ana");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  json::Any a = answerOf(answer);
  EXPECT_EQ(field(a, "step"), "build");
  // The why "other" and the caller "ana" leave no trace; the earlier put is answered with its own.
  EXPECT_EQ(field(a, "why"), "earlier");
  EXPECT_EQ(field(a, "by"), "oak.ops.bo");
  EXPECT_NE(field(a, "follow"), "(none)");
  EXPECT_EQ(f.store->writes, 0);
}

TEST(ToolsPut, ReplacesAnotherPutSayingSoOnlyWhenItWasOpen) {
  struct Case {
    std::string before;  // the record there, if any
    std::string words;
  } cases[] = {
      {Fixture::putAt("compose", kNow, true),
       "asked by ana: move; it replaces the put of web at 0123456789ab, which stood at compose"},
      {Fixture::putAt("refused"), "asked by ana: move"},
      {R"({"v":1,"fp":"nope"})", "asked by ana: move"},
      {"", "asked by ana: move"},
  };
  // Only the first record earns the extra words. It names the same version as the new put, and its
  // hold of true alone makes it another one. The "refused" record has ended, and the third does
  // not decode.
  for (const Case& c : cases) {
    Fixture f;
    WaitOf wait(Millisecond);
    if (!c.before.empty()) f.store->set("puts", "oak.web", c.before);
    auto answer =
        f.tools.doPut(argsOf(R"({"node":"oak","module":"web","version":"0123456789ab1","why":"move"})"), "ana");
    json::Any a = answerOf(answer);
    EXPECT_EQ(field(a, "words"), c.words) << c.before;
    EXPECT_EQ(field(a, "step"), "asked");
    // The earlier put gets no closing record of its own: the new one takes its key in a single
    // write.
    EXPECT_EQ(f.store->writes, 1);
  }
}

TEST(ToolsPut, ReadAndWriteFailures) {
  Fixture f;
  const std::string args = R"({"node":"oak","module":"web","version":"newest","why":"w"})";
  // With reads still working the call finds no put and gets as far as the write. Once reads fail
  // too, it stops earlier and the text changes.
  f.store->putFails.insert("puts");
  EXPECT_EQ(errorText(f.tools.doPut(argsOf(args), "ana")), "the put of web on oak is not written: the host is gone");
  f.store->getFails.insert("puts");
  EXPECT_EQ(errorText(f.tools.doPut(argsOf(args), "ana")), "the put of web on oak cannot be read: the host is gone");
}

// The bus mode's assigner as the tools hear it: each write of a put is
// answered by later records of that put, heard one after another.
class Follower {
 public:
  explicit Follower(Fixture& f, std::vector<std::string> steps, bool alsoOthers = false) {
    // Runs inside the store's write on the thread that called doPut, so the later steps go to
    // another thread and doPut can move on to its await.
    f.store->onPut = [this, &f, steps = std::move(steps), alsoOthers](const std::string& key,
                                                                      const std::string& value) {
      auto put = delivery::DecodePut(value);
      // Releases are written through the same hook and must start nothing, so only a record at
      // "asked" goes further.
      if (!put || put->Step != "asked") return;
      // The key, the put and the steps are copied into the thread, since the hook's arguments are
      // gone once it returns.
      thread_ = std::jthread([&f, key, put = *put, steps, alsoOthers] {
        for (const std::string& step : steps) {
          std::this_thread::sleep_for(20ms);
          if (step == "removed") {
            // Empty text is how a removed record is heard; await must pass over it and go on to
            // the steps that follow.
            f.tools.hear(key, "");
            continue;
          }
          if (alsoOthers) {
            // Another put of the same key (asked at another time) counts for nothing.
            delivery::Put other = put;
            // One second more in At makes it a different put. Without that comparison in await,
            // its "refused" would end the wait at the very first step.
            other.At = put.At.Add(platform::clock::Second);
            f.tools.hear(key, *delivery::EncodePut(other.Said(kNow, "refused", "not this one")));
          }
          // Each record starts from the put as it was written, so it holds "asked" and one further
          // step, not the whole row so far.
          f.tools.hear(key, *delivery::EncodePut(put.Said(kNow, step, "now " + step)));
        }
      });
    };
  }

 private:
  // Joins when the Follower goes. Both tests declare it after the Fixture, so it goes first and
  // the thread has finished before the tools are destroyed.
  std::jthread thread_;
};

TEST(ToolsAwait, AnswersOnceThePutGetsPastTheWaitingSteps) {
  Fixture f;
  WaitOf wait(20 * platform::clock::Second);
  // "build" and "compose" keep the call waiting and the removal between them is passed over, so
  // only the last step may bring the answer, long before the 20 s are up.
  Follower bus(f, {"build", "removed", "compose", "refused"}, true);
  auto start = std::chrono::steady_clock::now();
  json::Any a = answerOf(f.tools.doPut(argsOf(R"({"node":"oak","module":"web","version":"newest","why":"w"})"), "a"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(field(a, "step"), "refused");
  // These are the words of this very put; the other put was refused with "not this one" and must
  // not show.
  EXPECT_EQ(field(a, "words"), "now refused");
  EXPECT_NE(field(a, "follow"), "(none)");
}

TEST(ToolsAwait, AtTheDeadlineAnswersThePutAsLastSeen) {
  Fixture f;
  // Three steps 20 ms apart take about 60 ms, which leaves ample room for all of them before the
  // deadline.
  WaitOf wait(300 * Millisecond);
  Follower bus(f, {"build", "compose", "removed"});
  auto start = std::chrono::steady_clock::now();
  json::Any a = answerOf(f.tools.doPut(argsOf(R"({"node":"oak","module":"web","version":"newest","why":"w"})"), "a"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  // The removal was heard last, but it decodes to nothing and leaves the last good record in
  // place.
  EXPECT_EQ(field(a, "step"), "compose");
}

TEST(ToolsAwait, AReleaseOrTheEndOfServingEndsTheWait) {
  Fixture f;
  WaitOf wait(20 * platform::clock::Second);
  auto start = std::chrono::steady_clock::now();
  std::string answered;
  // doPut blocks, so it gets a thread of its own. The text it writes is read only after the join,
  // which orders the two without a lock.
  std::jthread put([&] {
    answered = textOf(f.tools.doPut(argsOf(R"({"node":"oak","module":"web","version":"newest","why":"w"})"), "a"));
  });
  // A release before the record is stored would be refused with "nothing to release".
  ASSERT_TRUE(support::Eventually([&] { return !f.store->value("puts", "oak.web").empty(); }));
  ASSERT_TRUE(f.tools.doRelease(argsOf(R"({"node":"oak","module":"web","why":"enough"})"), "bo"));
  put.join();
  EXPECT_EQ(field(argsOf(answered), "step"), "released");

  std::jthread other([&] {
    answered = textOf(f.tools.doPut(argsOf(R"({"node":"elm","module":"web","version":"newest","why":"w"})"), "a"));
  });
  ASSERT_TRUE(support::Eventually([&] { return !f.store->value("puts", "elm.web").empty(); }));
  // Here no record ends the wait, only the flag. It stays set, so it makes no difference whether
  // the call has already begun to wait.
  f.tools.stop();
  other.join();
  // Nothing further was heard of this put, so the answer is the record as doPut wrote it.
  EXPECT_EQ(field(argsOf(answered), "step"), "asked");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(ToolsRelease, EndsAnOpenPutAtOnce) {
  Fixture f;
  // "holding" lies past the steps that await waits on, yet the put is still open, so it can be
  // released.
  const std::string before = Fixture::putAt("holding", kNow, true);
  f.store->set("puts", "oak.web", before);
  auto answer = f.tools.doRelease(argsOf(R"({"node":"oak","module":"web","why":" done with it "})"), "oak.ops.ana");
  json::Any a = answerOf(answer);
  EXPECT_EQ(field(a, "node"), "oak");
  EXPECT_EQ(field(a, "step"), "released");
  EXPECT_EQ(field(a, "words"), "released by oak.ops.ana: done with it; the assigner's rules write the want again");
  // The put keeps its first why; the one given to the release, trimmed, stands in the words above.
  EXPECT_EQ(field(a, "why"), "earlier");
  EXPECT_EQ(field(a, "at"), "2026-05-01T10:00:00Z");
  EXPECT_EQ(field(a, "follow"), "(none)");
  // One step comes from putAt and one from the release.
  EXPECT_EQ(a.Find("steps")->Items().size(), 2u);
  auto stored = delivery::DecodePut(f.store->value("puts", "oak.web"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Step, "released");
  // The release leaves hold as it was; that the put has ended shows in its step.
  EXPECT_TRUE(stored->Hold);
}

TEST(ToolsRelease, RefusesWhatCannotBeReleased) {
  // The first row has neither a why nor a record, and the why is refused first because it is
  // checked before the store is read.
  struct Case {
    std::string record, args, want;
  } cases[] = {
      {"", R"({"node":"oak","module":"web"})", "release says why: it is kept with the put"},
      {"", R"({"node":"oak","module":"web","why":"w"})", "oak holds no put of web: nothing to release"},
      {Fixture::putAt("refused"), R"({"node":"oak","module":"web","why":"w"})",
       "the put of web on oak ended already (refused: the step's words): nothing to release"},
  };
  // A new fixture for each row, so a record seeded for one is not found by the next.
  for (const Case& c : cases) {
    Fixture f;
    if (!c.record.empty()) f.store->set("puts", "oak.web", c.record);
    EXPECT_EQ(errorText(f.tools.doRelease(argsOf(c.args), "ana")), c.want);
  }
  Fixture f;
  const std::string args = R"({"node":"oak","module":"web","why":"w"})";
  f.store->set("puts", "oak.web", "{");
  EXPECT_TRUE(errorText(f.tools.doRelease(argsOf(args), "ana")).starts_with("the put of web on oak cannot be read: "));
  // An open put, so that the release passes its checks and gets as far as the failing write.
  f.store->set("puts", "oak.web", Fixture::putAt("asked"));
  f.store->putFails.insert("puts");
  EXPECT_EQ(errorText(f.tools.doRelease(argsOf(args), "ana")),
            "the release of web on oak is not written: the host is gone");
  f.store->getFails.insert("puts");
  EXPECT_EQ(errorText(f.tools.doRelease(argsOf(args), "ana")),
            "the put of web on oak cannot be read: the host is gone");
  // Reads of "puts" still fail at this point, yet the key's refusal is what comes back, so the key
  // is checked before the store is asked.
  EXPECT_EQ(errorText(f.tools.doRelease(argsOf(R"({"node":"","module":"web","why":"w"})"), "ana")),
            errorText(delivery::PutKey("", "web")));
}

TEST(ToolsPuts, ListsInKeyOrderNarrowedByMachineAndModule) {
  Fixture f;
  // With no puts at all the answer is an empty array, not an error.
  EXPECT_EQ(textOf(f.tools.doPuts(argsOf("{}"))), R"({"puts":[]})");
  for (const std::string& key :
       {std::string("oak.web"), std::string("elm.web"), std::string("oak.db"), *delivery::PutKey("oak", "shop.api")}) {
    f.store->set("puts", key, Fixture::putAt("build"));
  }
  f.store->set("puts", "oak.node", Fixture::putAt("build"));  // a node's own key
  // The record is as good as the others; the key alone keeps it off the list.
  f.store->set("puts", "no key", Fixture::putAt("build"));
  // The other way round: a proper key with a record that does not decode. It is left out and the
  // list still succeeds.
  f.store->set("puts", "ash.web", "{");
  auto listed = [&](std::string_view args) {
    std::vector<std::string> out;
    json::Any a = answerOf(f.tools.doPuts(argsOf(args)));
    for (const json::Any& p : a.Find("puts")->Items()) {
      // The listing calls putAnswer without the follow text, which belongs to the answer of
      // assigner_put.
      EXPECT_EQ(p.Find("follow"), nullptr);
      out.push_back(field(p, "node") + "/" + field(p, "module") + "/" + field(p, "step"));
    }
    return out;
  };
  using V = std::vector<std::string>;
  // The dot in shop.api survives the way through PutKey and ParsePutKey, and the result is in key
  // order although the store gives the keys backwards.
  EXPECT_EQ(listed("{}"), (V{"elm/web/build", "oak/db/build", "oak/shop.api/build", "oak/web/build"}));
  // The filter is trimmed like any other argument, so " oak " finds the puts of oak.
  EXPECT_EQ(listed(R"({"node":" oak "})"), (V{"oak/db/build", "oak/shop.api/build", "oak/web/build"}));
  EXPECT_EQ(listed(R"({"module":"web"})"), (V{"elm/web/build", "oak/web/build"}));
  EXPECT_EQ(listed(R"({"node":"oak","module":"shop.api"})"), (V{"oak/shop.api/build"}));
  EXPECT_EQ(listed(R"({"node":"pine"})"), V{});

  // A single bad record is skipped, but keys that cannot be listed at all are an error.
  f.store->keysFail.insert("puts");
  EXPECT_EQ(errorText(f.tools.doPuts(argsOf("{}"))), "the puts cannot be listed: the host is gone");
}

TEST(ToolsList, NamesAndInputSchemas) {
  Fixture f;
  // Tools takes shared ownership, which the fixture's plain member cannot give, so a second
  // PutTools is made over the same store.
  auto tools = Tools(std::make_shared<PutTools>(f.store, [] { return kNow; }));
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0].Name, "assigner_put");
  EXPECT_EQ(tools[1].Name, "assigner_release");
  EXPECT_EQ(tools[2].Name, "assigner_puts");
  // Compared as whole text. The members come out sorted by name, "description" before "enum"
  // before "type", whatever order schema set them in.
  EXPECT_EQ(
      json::ToJson(*tools[0].Input),
      R"({"properties":{"hold":{"description":"\"true\": the want stays at this version until released; \"false\" (the default): the rules move it again once it runs","enum":["true","false"],"type":"string"},)"
      R"("module":{"description":"the module","type":"string"},)"
      R"("node":{"description":"the machine, where the module is assigned","type":"string"},)"
      R"("version":{"description":"newest, a fingerprint (src2: and 64 hex digits), or at least its first 12 hex digits","type":"string"},)"
      R"("why":{"description":"why, kept with the put and said in any ask","type":"string"}},)"
      R"("required":["node","module","version","why"],"type":"object"})");
  EXPECT_EQ(
      json::ToJson(*tools[1].Input),
      R"({"properties":{"module":{"description":"the module","type":"string"},)"
      R"("node":{"description":"the machine","type":"string"},"why":{"description":"why, kept with the put","type":"string"}},)"
      R"("required":["node","module","why"],"type":"object"})");
  // Neither filter is required, so the schema has no "required" member at all, not an empty one.
  EXPECT_EQ(json::ToJson(*tools[2].Input), R"({"properties":{"module":{"description":"one module","type":"string"},)"
                                           R"("node":{"description":"one machine","type":"string"}},"type":"object"})");
  // The caller of a call not made through the host is unproven.
  WaitOf wait(Millisecond);
  auto answer = tools[0].Run(argsOf(R"({"node":"oak","module":"web","version":"newest","why":"w"})"));
  EXPECT_EQ(field(answerOf(answer), "by"), "unproven");
}

TEST(ToolsWatch, AsksAgainAfterWaitsThatDoubleUpToAMinute) {
  std::vector<std::string> waits;
  Duration d = 2 * platform::clock::Second;
  // Twice 32 s would be 64 s and is cut to a minute; the seventh entry shows that it stays there.
  for (int i = 0; i < 7; ++i, d = nextWatchWait(d)) waits.push_back(d.String());
  EXPECT_EQ(waits, (std::vector<std::string>{"2s", "4s", "8s", "16s", "32s", "1m0s", "1m0s"}));

  int asked = 0;
  std::vector<std::string> lines;
  watchPuts(
      platform::context::Context::Background(),
      [&]() -> Status {
        // Two refusals and then an acceptance: three asks but only two lines, with pauses of 1 ms
        // and 2 ms between them.
        if (++asked < 3) return Fail("the host watches nothing yet");
        return Ok();
      },
      [&](std::string_view line) { lines.emplace_back(line); }, Millisecond);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "vorl-delivery-assigner: the puts are not heard yet (the host watches nothing yet); asked "
                       "again in 1ms\n",
                       "vorl-delivery-assigner: the puts are not heard yet (the host watches nothing yet); asked "
                       "again in 2ms\n"}));

  // An ended context stops the asking.
  auto [ctx, cancel] = platform::context::WithCancel(platform::context::Context::Background());
  // Cancelled before watchPuts begins, so the check at the top of its loop keeps it from asking
  // even once.
  cancel();
  asked = 0;
  watchPuts(
      ctx,
      [&]() -> Status {
        ++asked;
        return Fail("never");
      },
      [&](std::string_view) {}, Millisecond);
  EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace vorl::assigner
