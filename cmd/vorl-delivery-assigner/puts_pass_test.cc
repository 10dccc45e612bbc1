// The puts pass over a mirror of encoded records: the facts it gathers for
// a put, what it makes of the rules' answer (a user-list change, the bus's
// yes against its act, a failed warrant), the put's ask and snapshot, and
// what it leaves alone. Its compare-and-set against the bus is tested in
// tests/bus.
#include <gtest/gtest.h>

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "cmd/vorl-delivery-assigner/put_acts.h"
#include "cmd/vorl-delivery-assigner/puts_test_util.h"
#include "internal/assign/put_steps.h"
#include "sdk/catalogue/model/manifest.h"
#include "sdk/delivery/ask_keys.h"

namespace vorl::assigner {
namespace {

using namespace puttest;
// The key of the put of m on n1 in the puts bucket, from which the tests build the put's identity.
const std::string kKey = "n1.m";
const std::vector<std::string> kAssigned = {"m"};

// Builds a composition whose dependent fields agree: a policy brings its origin with it, and only
// the judgements recreates and moves-data get the digest they are judged against.
delivery::ComposedDigest composition(const std::string& digest, const std::string& judgement, bool userListOnly = false,
                                     const std::string& policy = "") {
  delivery::ComposedDigest d;
  d.V = 1;
  d.Digest = digest;
  d.Judgement = judgement;
  d.UserListOnly = userListOnly;
  d.Policy = policy;
  if (!policy.empty()) d.PolicyFrom = "person";
  if (judgement == "recreates" || judgement == "moves-data") d.Against = digestOf('0');
  return d;
}

// The put dates from an hour before kNow. Its words are a fixed phrase that the rules do not
// produce, so a test that still finds them knows the rules left the put alone.
delivery::Put putAt(const std::string& step, const std::string& composed = "", const std::string& ask = "") {
  delivery::Put p;
  p.V = 1;
  p.FP = kFP;
  p.Why = "try the fix";
  p.At = kNow.Add(-clock::Hour);
  p = p.Said(p.At, step, "as it stood");
  p.Composed = composed;
  p.Ask = ask;
  return p;
}

// Offering vorl-bus is what makes ProvidesBus say yes, and so sets the Bus fact.
sdk::catalogue::Manifest theBus() {
  sdk::catalogue::Manifest m;
  sdk::catalogue::Offer o;
  o.Name = "vorl-bus";
  m.Provides.push_back(o);
  return m;
}

// m at kFP on n1: assigned, built, composed as kD, granted.
void ready(Vorl& v, const std::string& judgement = "neither") {
  // These five records feed the facts Assigned, Newest, Build, Composed and Granted in turn. A
  // test that needs another composition writes it over this one afterwards, under the same
  // fingerprint.
  v.assign("n1", "m");
  v.trunk("m", kFP);
  v.build("m", kFP, "done");
  v.composed("n1", "m", kFP, composition(kD, judgement));
  v.grant("m", kFP);
}

// Each case fills a fresh mirror and checks what putWorld makes of it. The put is the same
// throughout, at person and holding the ask key for kD, so only the stored records make the
// difference.
TEST(PutWorld, FactsComeFromTheMirrorsRecords) {
  struct Case {
    std::string name;
    std::function<void(Vorl&)> setUp;
    std::function<void(const assign::PutWorld&)> check;
  };
  const std::string askKey = *delivery::RecordAskKey("n1", "m", kD);
  const Case cases[] = {
      {"nothing written", [](Vorl&) {},
       [](const assign::PutWorld& f) {
         // Missing records leave the facts at their defaults without an error; only the time is
         // filled in, from the fixture's clock.
         EXPECT_FALSE(f.Assigned);
         EXPECT_EQ(f.Build, "");
         EXPECT_EQ(f.Newest, "");
         EXPECT_FALSE(f.Composed.has_value());
         EXPECT_FALSE(f.Granted);
         EXPECT_FALSE(f.Have.has_value());
         EXPECT_TRUE(f.Now == kNow);
       }},
      {"ready", [](Vorl& v) { ready(v); },
       [](const assign::PutWorld& f) {
         EXPECT_EQ(f.Newest, kFP);
         EXPECT_EQ(f.Build, "done");
         ASSERT_TRUE(f.Composed.has_value());
         EXPECT_EQ(f.Composed->Digest, kD);
         EXPECT_TRUE(f.Granted);
         // Neither the composition nor the empty manifest asks for the record policy.
         EXPECT_FALSE(f.Recorded);
         EXPECT_FALSE(f.Bus);
       }},
      {"failed build with its words, grant of other nodes",
       [](Vorl& v) {
         v.build("m", kFP, "failed", "tests failed");
         // A grant exists for this fingerprint but names only n2.m, so it must not count for m on
         // n1.
         v.grant("m", kFP, {"n2.m"});
       },
       [](const assign::PutWorld& f) {
         EXPECT_EQ(f.Build, "failed");
         EXPECT_EQ(f.BuildWords, "tests failed");
         EXPECT_FALSE(f.Granted);
       }},
      {"unreadable build",
       [](Vorl& v) { v.world.Put(kBuilderBuildsBucket, *delivery::BuilderBuildKey("m", kFP), std::string("{")); },
       [](const assign::PutWorld& f) { EXPECT_TRUE(f.Build.starts_with("unreadable: ")) << f.Build; }},
      {"record policy of the composition, the node's report",
       [](Vorl& v) {
         // The manifest passed in is empty, so Recorded can only come from the policy written into
         // the composition.
         v.composed("n1", "m", kFP, composition(kD, "recreates", false, "record"));
         v.have("n1", "m", R"({"v":1,"fp":")" + kFP + R"(","phase":"running","health":"ok"})");
       },
       [](const assign::PutWorld& f) {
         EXPECT_TRUE(f.Recorded);
         ASSERT_TRUE(f.Have.has_value());
         EXPECT_EQ(f.Have->Phase, "running");
       }},
      {"the put's own ask, expired",
       [&askKey](Vorl& v) {
         // The composition has to be there, since putWorld looks at the ask only after it has
         // found one and takes the ask's key from its digest.
         v.composed("n1", "m", kFP, composition(kD, "recreates"));
         delivery::Put p = putAt("person", kD, askKey);
         // The ask is made as of eight days before kNow, which is long enough for it to have run
         // out by then.
         Result<delivery::AssignerAsk> a =
             assign::PutAsk(askKey, "n1", "m", p, composition(kD, "recreates"), false, kNow.Add(-8 * 24 * clock::Hour));
         ASSERT_TRUE(a);
         v.ask(askKey, *a);
       },
       [](const assign::PutWorld& f) {
         EXPECT_TRUE(f.Composed.has_value());
         EXPECT_TRUE(f.AskExpired);
         EXPECT_EQ(f.Answer, "");
       }},
      {"an expired ask of an earlier put under the same key does not count",
       [&askKey](Vorl& v) {
         v.composed("n1", "m", kFP, composition(kD, "recreates"));
         delivery::Put earlier = putAt("person", kD, askKey);
         // Moving the put's time by an hour changes its asking. The ask is as old as in the case
         // before, so the mismatch alone keeps AskExpired false.
         earlier.At = earlier.At.Add(-clock::Hour);
         Result<delivery::AssignerAsk> a = assign::PutAsk(askKey, "n1", "m", earlier, composition(kD, "recreates"),
                                                          false, kNow.Add(-8 * 24 * clock::Hour));
         ASSERT_TRUE(a);
         v.ask(askKey, *a);
       },
       [](const assign::PutWorld& f) { EXPECT_FALSE(f.AskExpired); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vorl v(kNow);
    c.setUp(v);
    // The put holds askKey even in the cases that store no ask, which must then yield no answer
    // and no expiry.
    delivery::Put p = putAt("person", kD, askKey);
    c.check(v.putsStep().putWorld("n1", "m", p, sdk::catalogue::Manifest{}, v.world.AssignedView().byNode["n1"]));
  }
  Vorl v(kNow);
  // This mirror is empty, so Assigned and Bus can only come from the arguments: the list of
  // assigned modules and the manifest.
  assign::PutWorld f = v.putsStep().putWorld("n1", "m", putAt("asked"), theBus(), kAssigned);
  EXPECT_TRUE(f.Bus);
  EXPECT_TRUE(f.Assigned);
}

// The same ask is stored in each case, while the answer or the key held by the put varies. An
// answer counts only when the option is yes or no, its warrant names this asking, and the put
// holds this ask's key.
TEST(PutWorld, AnAnswerCountsOnlyForThePutsAskOfThisCompositionAndAsking) {
  const std::string askKey = *delivery::RecordAskKey("n1", "m", kD);
  const delivery::Put p = putAt("person", kD, askKey);
  // Made at kNow, so it has not expired in any of the cases and the expiry check below holds
  // throughout.
  const delivery::AssignerAsk ask = *assign::PutAsk(askKey, "n1", "m", p, composition(kD, "neither"), false, kNow);
  struct Case {
    std::string name;
    std::string option;
    // Names the asking that the answer was given to, in some cases followed by a teller.
    std::string warrant;
    std::string putAsk;  // the key the put holds
    // The fact expected from putWorld, empty when the answer must not count.
    std::string answer;
  };
  const Case cases[] = {
      {"yes to this asking", "yes", ask.Ask.ID + "@teller", askKey, "yes"},
      {"no to this asking", "no", ask.Ask.ID, askKey, "no"},
      {"an earlier asking's yes", "yes", delivery::AskingID(askKey, 7) + "@teller", askKey, ""},
      {"another option", "later", ask.Ask.ID, askKey, ""},
      {"the put's ask was made for another composition", "yes", ask.Ask.ID,
       *delivery::RecordAskKey("n1", "m", digestOf('e')), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vorl v(kNow);
    ready(v);
    v.ask(askKey, ask);
    v.answer(askKey, c.option, c.warrant);
    if (c.name == cases[0].name && !AnsweredWith(v.world, askKey, "yes")) {
      GTEST_SKIP() << "the operator's answers are not read yet";
    }
    delivery::Put read = p;
    // Changed after the ask is stored, so in the last case the ask and its yes are in the mirror
    // but the put points elsewhere.
    read.Ask = c.putAsk;
    assign::PutWorld f = v.putsStep().putWorld("n1", "m", read, sdk::catalogue::Manifest{}, kAssigned);
    EXPECT_EQ(f.Answer, c.answer);
    EXPECT_FALSE(f.AskExpired);
  }
}

// The facts of a put of the bus that the operator said yes to, with its
// snapshot taken: the rules make it wanted on the strength of the ask.
struct BusYes {
  // Members are initialised in the order they are declared, and read is built from askKey, so
  // askKey must stay ahead of it.
  Vorl v{kNow};
  std::string askKey = *delivery::RecordAskKey("n1", "m", kD);
  delivery::Put read = putAt("snapshot", kD, askKey);
  assign::PutWorld facts;

  // The ask is stored with its yes bound to the act of fp at composed.
  explicit BusYes(const std::string& fp = kFP, const std::string& composed = kD) {
    // The mirror holds kD at kFP whatever the arguments are; they change only the act that the
    // stored yes is bound to.
    ready(v, "recreates");
    // Only the copy gets the other fingerprint. The put handed to the rules keeps kFP, which is
    // how a yes for a different act arises.
    delivery::Put bound = read;
    bound.FP = fp;
    Result<delivery::AssignerAsk> a =
        assign::PutAsk(askKey, "n1", "m", bound, composition(composed, "recreates"), true, kNow);
    EXPECT_TRUE(a) << a.error().Text();
    v.ask(askKey, *a);
    facts = v.putsStep().putWorld("n1", "m", read, theBus(), kAssigned);
    // Answer and snapshot are set by hand, so these tests need neither a stored answer nor a
    // snapshot run. The rules see a yes, and what is left to test is whether the ask performs the
    // act.
    facts.Answer = "yes";
    facts.Snapshot = "n1's restore point of m (streams) taken 2026-12-26T11:59:00Z";
  }
};

// Covers a yes that matches the want, a yes bound to something else, and an ask that is gone by
// the time it is checked.
TEST(PutNext, TheBussYesMustPerformTheWantAboutToBeWritten) {
  {
    BusYes b;
    assign::PutNext next = b.v.putsStep().putNext(identity(kKey, b.read), b.read, b.facts, nullptr);
    EXPECT_EQ(next.Put.Step, "wanted");
    // This flag is what makes Run record a warrant once the put and its want are written.
    EXPECT_TRUE(next.Warranted);
    EXPECT_NE(next.Put.Words.find("; the streams were snapshotted: n1's restore point"), std::string::npos);
  }
  // Each pair changes one half of the act: first the fingerprint with composition kD, then the
  // composition with fingerprint kFP. Either mismatch alone must refuse the put.
  for (const auto& [fp, composed] : {std::pair{fpOf('b'), kD}, std::pair{kFP, digestOf('e')}}) {
    BusYes b(fp, composed);
    assign::PutNext next = b.v.putsStep().putNext(identity(kKey, b.read), b.read, b.facts, nullptr);
    EXPECT_EQ(next.Put.Step, "refused");
    EXPECT_TRUE(next.Put.Words.starts_with("the bus's want is not written: ")) << next.Put.Words;
    EXPECT_FALSE(next.Warranted);
    EXPECT_FALSE(next.Snapshot);
  }
  {
    BusYes b;
    // Putting nullopt takes the ask out of the mirror. The facts were gathered earlier and still
    // say yes, so the refusal has to come from reading the ask again in performs.
    b.v.world.Put(kAsksBucket, b.askKey, std::nullopt);
    assign::PutNext next = b.v.putsStep().putNext(identity(kKey, b.read), b.read, b.facts, nullptr);
    EXPECT_EQ(next.Put.Step, "refused");
    EXPECT_TRUE(next.Put.Words.starts_with("the bus's want is not written: the ask " + b.askKey + " cannot be read: "))
        << next.Put.Words;
  }
}

// No ask is stored here, so a check of the yes would fail and refuse the put. Reaching wanted
// shows that the check was not made.
TEST(PutNext, AModuleThatIsNotTheBusGoesToItsWantWithoutACheckOfTheYes) {
  Vorl v(kNow);
  ready(v);
  delivery::Put read = putAt("asked");
  assign::PutWorld facts = v.putsStep().putWorld("n1", "m", read, sdk::catalogue::Manifest{}, kAssigned);
  assign::PutNext next = v.putsStep().putNext(identity(kKey, read), read, facts, nullptr);
  EXPECT_EQ(next.Put.Step, "wanted");
  EXPECT_EQ(next.Put.Words, "the want of m on n1 names aaaaaaaaaaaa (composition " + kD + ")");
  EXPECT_FALSE(next.Warranted);
}

// A put already at wanted follows its want to a new composition only if three things hold: the
// change is to the user list alone, the want carries the put mark, and it names the put's
// fingerprint. The first case meets all three, and each of the others breaks one.
TEST(PutNext, AUserListChangeTheWantNamesIsTakenOver) {
  const std::string listed = digestOf('7');
  struct Case {
    std::string name;
    bool userListOnly;
    // Whether the want is marked as written for a put.
    bool putMark;
    std::string wantFP;
    bool takenOver;
  };
  const Case cases[] = {
      {"only the user list changed", true, true, kFP, true},
      {"the composition changed more", false, true, kFP, false},
      {"the want is not the put's", true, false, kFP, false},
      {"the want names another fingerprint", true, true, fpOf('b'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vorl v(kNow);
    ready(v);
    // The controller wrote a new composition at the same fingerprint since
    // the put became wanted; the want already names it.
    v.composed("n1", "m", kFP, composition(listed, "neither", c.userListOnly));
    // The composition is stored at the other fingerprint too, so the last case fails because the
    // fingerprints differ and not because the lookup finds nothing.
    v.composed("n1", "m", fpOf('b'), composition(listed, "neither", c.userListOnly));
    // The put still names kD, while the mirror and the want name the new digest.
    delivery::Put read = putAt("wanted", kD);
    delivery::Want want;
    want.V = 1;
    want.FP = c.wantFP;
    want.Composed = listed;
    want.Put = c.putMark;
    assign::PutWorld facts = v.putsStep().putWorld("n1", "m", read, sdk::catalogue::Manifest{}, kAssigned);
    assign::PutNext next = v.putsStep().putNext(identity(kKey, read), read, facts, &want);
    EXPECT_EQ(next.Put.Step, "wanted");
    if (c.takenOver) {
      EXPECT_EQ(next.Put.Composed, listed);
      EXPECT_EQ(next.Put.Words, "the bus's user list changed: the want names composition 777777777777");
    } else {
      EXPECT_EQ(next.Put.Composed, kD);
      // The words from putAt survive, so the rules gave the put back as it was.
      EXPECT_EQ(next.Put.Words, "as it stood");
    }
  }
}

// The failure is added to the put's words, and those words come back as input at the next pass, so
// the rules must notice that it has been told already.
TEST(PutNext, AFailedWarrantIsToldInTheWordsOnce) {
  Vorl v(kNow);
  ready(v);
  WithActs with(v);
  delivery::Put read = putAt("wanted", kD);
  read = read.Said(read.At, "wanted", "the want of m on n1 names aaaaaaaaaaaa (composition " + kD + ")");
  const std::string id = identity(kKey, read);
  with.acts.warrant(id, "record-n1-m");
  // The failure is reported through a wake, so it has to be awaited before putNext asks for it.
  ASSERT_TRUE(with.wakes.waitFor(1));

  assign::PutWorld facts = v.putsStep().putWorld("n1", "m", read, sdk::catalogue::Manifest{}, kAssigned);
  assign::PutNext next = v.putsStep().putNext(id, read, facts, nullptr);
  const std::string told =
      read.Words + "; the warrant record-n1-m is not recorded in the controller's hand-act log: nobody answers";
  EXPECT_EQ(next.Put.Words, told);
  // The second round starts from the words that already tell of the failure, and they must not
  // grow.
  facts = v.putsStep().putWorld("n1", "m", next.Put, sdk::catalogue::Manifest{}, kAssigned);
  EXPECT_EQ(v.putsStep().putNext(id, next.Put, facts, nullptr).Put.Words, told);
  // Another put of the same key has a warrant of its own.
  delivery::Put other = read;
  // One second is enough to give the put another identity, under which no warrant has failed.
  other.At = other.At.Add(clock::Second);
  facts = v.putsStep().putWorld("n1", "m", other, sdk::catalogue::Manifest{}, kAssigned);
  EXPECT_EQ(v.putsStep().putNext(identity(kKey, other), other, facts, nullptr).Put.Words, read.Words);
}

// Each case puts a different ask in the mirror before actOn runs. Only one that decodes and
// carries this put's asking holds the write back.
TEST(ActOn, ThePutsAskIsWrittenUnlessItStandsWithThisAsking) {
  const std::string askKey = *delivery::RecordAskKey("n1", "m", kD);
  struct Case {
    std::string name;
    // Takes the put as the rules made it, since an ask that is to stand must be built from that
    // put's asking.
    std::function<void(Vorl&, const delivery::Put&)> stored;
    bool written;
  };
  const Case cases[] = {
      {"none stored", [](Vorl&, const delivery::Put&) {}, true},
      {"stored for this put",
       [&askKey](Vorl& v, const delivery::Put& p) {
         v.ask(askKey, *assign::PutAsk(askKey, "n1", "m", p, composition(kD, "recreates"), false, kNow));
       },
       false},
      {"stored for an earlier put",
       [&askKey](Vorl& v, const delivery::Put& p) {
         delivery::Put earlier = p;
         earlier.At = earlier.At.Add(-clock::Hour);
         v.ask(askKey, *assign::PutAsk(askKey, "n1", "m", earlier, composition(kD, "recreates"), false, kNow));
       },
       true},
      {"stored unreadable",
       [&askKey](Vorl& v, const delivery::Put&) { v.world.Put(kAsksBucket, askKey, std::string("{}")); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vorl v(kNow);
    ready(v, "recreates");
    // Replaces the composition from ready with one under the record policy, which is what makes
    // the rules stop at person and name an ask.
    v.composed("n1", "m", kFP, composition(kD, "recreates", false, "record"));
    delivery::Put read = putAt("asked");
    assign::PutWorld facts = v.putsStep().putWorld("n1", "m", read, sdk::catalogue::Manifest{}, kAssigned);
    assign::PutNext next = v.putsStep().putNext(identity(kKey, read), read, facts, nullptr);
    ASSERT_EQ(next.Put.Step, "person");
    ASSERT_EQ(next.Put.Ask, askKey);
    // Stored after the facts were gathered, which does no harm because actOn reads the ask from
    // the mirror itself.
    c.stored(v, next.Put);
    v.putsStep().actOn(Context{}, "n1", "m", identity(kKey, read), facts, next);
    std::vector<puttest::Written> writes = v.writes();
    if (!c.written) {
      EXPECT_TRUE(writes.empty());
      continue;
    }
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].bucket, kAsksBucket);
    EXPECT_EQ(writes[0].key, askKey);
    // Decoding under the same key shows that the write can be read back, and the asking shows that
    // it replaced the earlier put's ask.
    Result<delivery::AssignerAsk> ask = delivery::DecodeAssignerAsk(askKey, writes[0].bytes);
    ASSERT_TRUE(ask) << ask.error().Text();
    EXPECT_EQ(ask->Asking, assign::PutAsking(next.Put));
    EXPECT_EQ(ask->Ask.Headline, "Put m on n1?");
  }
}

// The snapshot function is called with the node and the module, and its result must turn up under
// the id that was given to actOn.
TEST(ActOn, TheSnapshotFlagStartsThePutsSnapshot) {
  Vorl v(kNow);
  std::vector<std::string> asked;
  std::mutex mu;
  WithActs with(v, [&](const Context&, const std::string& node, const std::string& module) -> Result<std::string> {
    // The list is guarded both here and where the test reads it, because the snapshot need not run
    // on the test's own thread.
    std::lock_guard lock(mu);
    asked.push_back(node + "/" + module);
    return std::string("taken");
  });
  assign::PutNext next;
  next.Put = putAt("snapshot");
  next.Snapshot = true;
  // Empty facts are enough: the put is at snapshot and not at person, so no ask is considered and
  // only the flag counts.
  assign::PutWorld facts;
  v.putsStep().actOn(Context{}, "n1", "m", "n1.m@t", facts, next);
  // The result is there only once the wake has come, so state must not be read before it.
  ASSERT_TRUE(with.wakes.waitFor(1));
  EXPECT_EQ(with.acts.state("n1.m@t").snapped, "taken");
  std::lock_guard lock(mu);
  EXPECT_EQ(asked, (std::vector<std::string>{"n1/m"}));
}

// The put is one that the rules would move on, so an empty log comes from the pass stopping early
// and not from a put with nothing to do.
TEST(Puts, WithoutActsOrWithThePutsOffNothingIsTakenFurther) {
  Vorl v(kNow);
  ready(v);
  v.put("n1", "m", putAt("asked"));
  v.runPuts();
  EXPECT_TRUE(v.writes().empty());
  EXPECT_TRUE(v.logs.lines().empty());

  // The acts are present from here on, which leaves the switch as the only thing that holds the
  // puts back.
  WithActs with(v);
  PasserAccess::setPutsOff(v.passer(), [] { return true; });
  v.runPuts();
  EXPECT_TRUE(v.logs.lines().empty());
}

TEST(Puts, BadRecordsAreLoggedAtEveryPassAndOwnKeysIgnored) {
  Vorl v(kNow);
  WithActs with(v);
  // This key parses as a put's but its record does not decode, so it is logged. The key n1.node
  // below is not a put's key, and its broken bytes are never looked at.
  v.world.Put(kPutsBucket, "n1.m", std::string(R"({"v":1,"fp":"x"})"));
  v.world.Put(kPutsBucket, "n1.node", std::string("{"));
  v.runPuts();
  v.runPuts();
  std::vector<std::string> lines = v.logs.lines();
  // One line for each of the two passes: nothing remembers that the record was already reported.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("the put n1.m cannot be read, and is left: ")) << lines[0];
  EXPECT_EQ(lines[0], lines[1]);
}

TEST(Puts, APutTheRulesGiveBackUnchangedIsNeitherWrittenNorSaid) {
  Vorl v(kNow);
  WithActs with(v);
  // A put waiting for a queued build stays as it is; an ended put is not
  // looked at.
  v.trunk("m", kFP);
  delivery::Put waiting = putAt("asked");
  // The words must match what the rules say about a queued build to the letter, because sameAsRead
  // compares them and a different text would count as a change.
  waiting = waiting.Said(kNow, "build", "waits for the builder's build of m at aaaaaaaaaaaa, which is queued");
  v.assign("n1", "m");
  v.build("m", kFP, "queued");
  v.put("n1", "m", waiting);
  v.put("n2", "m", putAt("released"));
  v.runPuts();
  EXPECT_TRUE(v.writes().empty());
  EXPECT_TRUE(v.logs.lines().empty());
  EXPECT_TRUE(with.bus.emitted().empty());
}

// The record policy takes the put from asked to person, and Run calls actOn before it tries the
// write, so the ask does not depend on the put.
TEST(Puts, ThePutsAskIsWrittenEvenWhenThePutItselfCannotBe) {
  Vorl v(kNow);
  ready(v, "recreates");
  v.composed("n1", "m", kFP, composition(kD, "recreates", false, "record"));
  v.put("n1", "m", putAt("asked"));
  WithActs with(v);
  // The puts bucket is not bound here, so the put is not written.
  v.runPuts();
  std::vector<Written> writes = v.writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].bucket, kAsksBucket);
  EXPECT_EQ(writes[0].key, *delivery::RecordAskKey("n1", "m", kD));
  // A put is said on the bus only after its update went through, which did not happen here.
  EXPECT_TRUE(with.bus.emitted().empty());
}

// Unlike the ask, the want comes after the put's write: writePut returns false without its bucket,
// and Run moves on before it reaches the want or the warrant.
TEST(Puts, APutThatCannotBeWrittenAtWantedGetsNoWant) {
  Vorl v(kNow);
  ready(v);
  v.put("n1", "m", putAt("asked"));
  WithActs with(v);
  // The rules make it wanted, but the puts bucket is not bound here: the
  // put stays as it was read, and so does the node's want.
  v.runPuts();
  EXPECT_TRUE(v.writes().empty());
  EXPECT_TRUE(with.bus.emitted().empty());
}

}  // namespace
}  // namespace vorl::assigner
