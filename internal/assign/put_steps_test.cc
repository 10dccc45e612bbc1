/*
 * Checks how a put moves from step to step and what its operator ask says, using facts built in
 * memory and a fixed time. world() gives a put that can go straight to its want; the StepPut tests
 * change a few facts, run a pass and compare the step, words and request flags. Some judge a
 * single pass, others feed the returned put into a later one, because waits are measured from the
 * put's own step records. Texts are compared word for word, so rewording a step or an ask means
 * changing the strings here too.
 */
#include "internal/assign/put_steps.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/assign/test_util.h"
#include "sdk/delivery/ask_keys.h"

namespace vorl::assign {
namespace {

using delivery::Put;
using platform::clock::Duration;
using platform::clock::Hour;
using platform::clock::Minute;
using platform::clock::Nanosecond;
using platform::clock::Second;
using platform::clock::Time;
using testing::composedAs;
using testing::digestOf;
using testing::FP;
using testing::haveOf;
using testing::Old;

// The time of the pass in world(). Record times, waits and expiries are worked out from it, so the
// tests don't depend on the wall clock.
const Time T0 = Time::Date(2026, 3, 1, 12, 0, 0);
const std::string D = digestOf('c');      // the controller's composition at FP
const std::string Newer = digestOf('f');  // one it wrote since
const std::string F = "aaaaaaaaaaaa";     // FP as texts show it
// The words of a plain wanted step. A held put appends ", held until released" and a snapshotted
// bus appends "; the streams were snapshotted: ...", in that order when both hold.
const std::string Want = "the want of m on n1 names " + F + " (composition " + D + ")";
const std::string NotAssigned =
    "m is not assigned to n1: a put moves a module where it stands assigned (vorl-controller.assign first)";

// A put of m at FP on n1, asked a minute before T0, with the facts under
// which it goes straight to its want: assigned, built, composed, granted,
// nothing reported, and nobody asked.
PutWorld world() {
  PutWorld w;
  w.Node = "n1";
  w.Module = "m";
  w.Put.V = 1;
  w.Put.FP = FP;
  w.Put.Why = "try the fix";
  w.Put.By = "ops";
  w.Put.At = T0.Add(-Minute);
  // Leaves one "asked" record in Steps, so the first step a pass adds is Steps[1].
  w.Put = w.Put.Said(w.Put.At, "asked", "");
  w.Assigned = true;
  w.Build = "done";
  // With the newest equal to FP, clearing Build alone makes the put wait; a refusal also needs a
  // different Newest.
  w.Newest = FP;
  // The judgement is "recreates" so that setting Bus or Recorded is enough to bring in the
  // operator. With neither set, the judgement has no effect.
  w.Composed = composedAs(D, "recreates");
  w.Granted = true;
  w.Now = T0;
  return w;
}

// These small setters have the shape of a case's change function, so one can stand in a table by
// itself, as recorded does below.
void bus(PutWorld& w) { w.Bus = true; }
void recorded(PutWorld& w) { w.Recorded = true; }
// Writes through Composed, so it must run while the composition from world() is still there, not
// after a reset.
void judged(PutWorld& w, std::string judgement) { w.Composed->Judgement = std::move(judgement); }

// Node and module are fixed to those of world(), so only the digest varies between keys. A key
// that cannot be made comes back as an empty string.
std::string recordKey(std::string_view digest) {
  auto key = delivery::RecordAskKey("n1", "m", digest);
  return key ? *key : "";
}

// The step and words the put was said to, and what the pass asks for.
struct Said {
  // The part of a PutNext that the tables compare in one go. The flags default to false, so a case
  // that leaves them out also asserts that no snapshot was requested and no warrant is to be
  // recorded.
  std::string step, words;
  bool snapshot = false, warranted = false;
  bool operator==(const Said&) const = default;
};
// Lets gtest print a readable mismatch. It has to stay in the namespace of Said, since gtest finds
// it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Said& s) {
  return os << s.step << ": " << s.words << (s.snapshot ? " [snapshot]" : "") << (s.warranted ? " [warranted]" : "");
}
Said saidOf(const PutNext& next) { return Said{next.Put.Step, next.Put.Words, next.Snapshot, next.Warranted}; }

// Each case starts from a fresh world(), changes it and runs one pass. Where two facts would lead
// to different steps, the expected result shows which one is looked at first.
TEST(StepPut, EachFactDecidesTheNextStepInTheOrderGiven) {
  struct Case {
    std::string name;
    std::function<void(PutWorld&)> change;
    Said want;
    // Further checks of the put that comes back.
    std::function<void(const Put&)> also = nullptr;
  };
  // Stops just before the judgement, so a case completes it with, for example, ", judged
  // moves-data)".
  const std::string person = "waits for the operator's yes to putting m at " + F + " on n1 (composition " + D;
  // Captures the digest by value because the returned check runs later, in the loop, when the
  // argument is long gone.
  auto askedFor = [](std::string digest) { return [digest](const Put& p) { EXPECT_EQ(p.Ask, recordKey(digest)); }; };
  const std::vector<Case> cases = {
      // Assignment and build.
      {"not assigned, before the build is looked at",
       [](PutWorld& w) {
         // An empty Build alone would give "build", as the next case shows. Getting the
         // assignment's refusal instead proves that the assignment is checked first.
         w.Assigned = false;
         w.Build = "";
       },
       {"refused", NotAssigned}},
      {"no build of the trunk's newest",
       [](PutWorld& w) { w.Build = ""; },
       {"build", "waits for the builder's build of m at " + F + ", the trunk's newest, which it builds by itself"}},
      {"no build of another version",
       [](PutWorld& w) {
         // Waiting makes sense only for the newest fingerprint, which the builder builds by
         // itself. FP is not the newest here, so no build would come and the put is refused at
         // once.
         w.Build = "";
         w.Newest = Old;
       },
       {"refused",
        "the builder holds no build of m at " + F +
            ", and builds by itself only the trunk's newest (bbbbbbbbbbbb): put that, or a version it built"}},
      {"no build, and the newest is unknown",
       [](PutWorld& w) {
         // An unknown newest does not match FP, so it is handled like another version: refused
         // rather than waiting, with empty brackets where the short fingerprint would stand.
         w.Build = "";
         w.Newest = "";
       },
       {"refused", "the builder holds no build of m at " + F +
                       ", and builds by itself only the trunk's newest (): put that, or a version it built"}},
      {"the build failed",
       [](PutWorld& w) {
         // "failed" ends the put and passes on the builder's words. Other states short of done,
         // such as queued or unreadable, keep it waiting at build with the state quoted.
         w.Build = "failed";
         w.BuildWords = "go vet failed";
       },
       {"refused", "the builder's build of m at " + F + " failed: go vet failed"}},
      {"the build is queued",
       [](PutWorld& w) { w.Build = "queued"; },
       {"build", "waits for the builder's build of m at " + F + ", which is queued"}},
      {"the build record is unreadable",
       [](PutWorld& w) { w.Build = "unreadable: delivery: value is not JSON"; },
       {"build", "waits for the builder's build of m at " + F + ", which is unreadable: delivery: value is not JSON"}},
      // Composition and grant.
      {"no composition, nor a grant",
       [](PutWorld& w) {
         // Both are missing, yet the words speak only of the composition: it is looked at before
         // the grant.
         w.Composed.reset();
         w.Granted = false;
       },
       {"compose", "waits up to 10m0s: no composition of m for n1 at " + F + " is written yet"}},
      {"a composition, and a grant that does not name the node",
       [](PutWorld& w) { w.Granted = false; },
       {"compose", "waits up to 10m0s: the grant of m at " + F + " does not name n1's accounts yet"}},
      // The want, with no person to ask.
      {"a module that is neither the bus nor recorded",
       [](PutWorld&) {},
       {"wanted", Want},
       [](const Put& p) {
         // The put keeps the digest it was wanted at, which later passes compare with the node's
         // report. Ask stays empty because nobody had to be asked.
         EXPECT_EQ(p.Composed, D);
         EXPECT_EQ(p.Ask, "");
       }},
      {"held until released", [](PutWorld& w) { w.Put.Hold = true; }, {"wanted", Want + ", held until released"}},
      {"an answer counts only where a person is asked", [](PutWorld& w) { w.Answer = "no"; }, {"wanted", Want}},
      {"recorded, and the move recreates nothing and moves no data",
       [](PutWorld& w) {
         // A recorded module needs a yes only for some judgements; "neither" and "unchanged" go
         // straight to the want, while the same facts with "recreates" stop at person.
         recorded(w);
         judged(w, "neither");
       },
       {"wanted", Want}},
      {"recorded, and nothing changes",
       [](PutWorld& w) {
         recorded(w);
         judged(w, "unchanged");
       },
       {"wanted", Want}},
      {"recorded, and the node runs this very composition",
       [](PutWorld& w) {
         recorded(w);
         // Fingerprint and composition both match, so no yes is needed although the judgement is
         // still "recreates". The same report then completes the put within this pass.
         w.Have = haveOf(FP, D, "running", "ok");
       },
       {"done", "n1 runs m at " + F + " healthy; the rules write its want again"},
       [](const Put& p) {
         // Wanted and done in one pass: two records at the pass's time.
         ASSERT_EQ(p.Steps.size(), 3u);
         // Steps[0] is the "asked" record from world(). The put's final step shows only "done", so
         // the intermediate "wanted" has to be read from the records.
         EXPECT_EQ(p.Steps[1].Step, "wanted");
         EXPECT_EQ(p.Steps[1].Words, Want);
         EXPECT_EQ(p.Steps[2].Step, "done");
         EXPECT_TRUE(p.Steps[1].At == T0 && p.Steps[2].At == T0);
       }},
      {"the bus, and the node runs this very composition",
       [](PutWorld& w) {
         bus(w);
         // The matching composition spares the bus its ask and its snapshot, but a node that is
         // still applying does not finish the put, so it stops at wanted.
         w.Have = haveOf(FP, D, "applying", "waits");
       },
       {"wanted", Want}},
      {"the bus, and only its user list changes at the version the node runs",
       [](PutWorld& w) {
         bus(w);
         w.Composed->UserListOnly = true;
         // The node reports another composition than D, so skipping the operator rests on
         // UserListOnly at the same fingerprint and not on an exact match.
         w.Have = haveOf(FP, Newer, "running", "ok");
       },
       {"wanted", Want}},
      // A person decides.
      {"recorded, and the move recreates a container",
       recorded,
       {"person", person + ", judged recreates)"},
       askedFor(D)},
      {"recorded, and the move moves data",
       [](PutWorld& w) {
         recorded(w);
         judged(w, "moves-data");
       },
       {"person", person + ", judged moves-data)"}},
      {"recorded, and the move cannot be judged",
       [](PutWorld& w) {
         recorded(w);
         judged(w, "cannot-judge");
       },
       {"person", person + ", judged cannot-judge)"}},
      {"the bus, judged neither",
       [](PutWorld& w) {
         // The judgement does not spare the bus: "neither" lets a recorded module through but
         // still stops the bus for a yes.
         bus(w);
         judged(w, "neither");
       },
       {"person", person + ", judged neither)"},
       askedFor(D)},
      {"the bus, a user-list change on a node that runs another version",
       [](PutWorld& w) {
         bus(w);
         w.Composed->UserListOnly = true;
         // The same user-list change as above, but the node runs Old. The exemption holds only at
         // the fingerprint the node already runs, so the operator is asked.
         w.Have = haveOf(Old, Newer, "running", "ok");
       },
       {"person", person + ", judged recreates)"}},
      {"an ask already made for another composition is kept",
       [](PutWorld& w) {
         recorded(w);
         // The put already carries an ask key for Newer while the current composition is D. The
         // key is kept, so a recomposition does not open a second ask for one put; only the words
         // name D.
         w.Put.Ask = recordKey(Newer);
       },
       {"person", person + ", judged recreates)"},
       askedFor(Newer)},
      {"no answer, and the ask expired",
       [](PutWorld& w) {
         recorded(w);
         w.AskExpired = true;
       },
       {"refused", "the operator's ask about putting m at " + F +
                       " on n1 expired unanswered: the node keeps what it "
                       "runs"}},
      {"no, even once the ask expired",
       [](PutWorld& w) {
         // Both facts are set and the refusal names the answer, so an answer given takes
         // precedence over the expiry.
         recorded(w);
         w.Answer = "no";
         w.AskExpired = true;
       },
       {"refused", "the operator answered no to putting m at " + F + " on n1"}},
      {"an answer that is neither yes nor no waits",
       [](PutWorld& w) {
         // Only an exact "yes" lets the put go on. An unknown answer neither approves nor refuses;
         // it leaves the put waiting.
         recorded(w);
         w.Answer = "maybe";
       },
       {"person", person + ", judged recreates)"}},
      {"yes to a recorded module",
       [](PutWorld& w) {
         // For a module that is not the bus, the yes leads directly to the want: no snapshot is
         // requested and Warranted stays false.
         recorded(w);
         w.Answer = "yes";
         w.Put.Ask = recordKey(D);
       },
       {"wanted", Want}},
      // The bus is snapshotted after the yes.
      {"yes to the bus asks for its snapshot",
       [](PutWorld& w) {
         // The snapshot flag is raised only while none is taken, failed or under way. The next
         // case sets Snapshotting and expects the flag to be down, so the backup holder is not
         // asked again on each pass.
         bus(w);
         w.Answer = "yes";
       },
       {"snapshot", "the operator said yes; asked n1's backup holder to snapshot the bus's streams", true}},
      {"yes to the bus while its snapshot is under way",
       [](PutWorld& w) {
         bus(w);
         w.Answer = "yes";
         w.Snapshotting = true;
       },
       {"snapshot", "the operator said yes; waits for n1's backup holder to snapshot the bus's streams"}},
      {"yes to the bus, and the snapshot failed",
       [](PutWorld& w) {
         bus(w);
         w.Answer = "yes";
         // A failure outranks a snapshot that is still marked as under way: the put is refused
         // instead of waiting on.
         w.SnapshotFailed = "the backup holder did not answer";
         w.Snapshotting = true;
       },
       {"refused", "the bus's streams were not snapshotted, so the bus is not put: the backup holder did not answer"}},
      {"yes to the bus, and the snapshot was taken",
       [](PutWorld& w) {
         bus(w);
         w.Answer = "yes";
         w.Put.Ask = recordKey(D);
         // A snapshot that was taken outranks an older failure, so the put goes on to its want.
         // Its words are also copied into the put, and this is the step that raises Warranted.
         w.Snapshot = "3 streams, 12 MiB";
         w.SnapshotFailed = "an older one";
       },
       {"wanted", Want + "; the streams were snapshotted: 3 streams, 12 MiB", false, true},
       [](const Put& p) { EXPECT_EQ(p.Snapshot, "3 streams, 12 MiB"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutWorld w = world();
    c.change(w);
    PutNext next = StepPut(w);
    EXPECT_EQ(saidOf(next), c.want);
    // A record is expected only when step or words changed, because a pass that reaches the same
    // result adds none. The new record must repeat both and carry the time of the pass.
    if (next.Put.Step != w.Put.Step || next.Put.Words != w.Put.Words) {
      // ASSERT stops the test here, since back() on an empty vector is undefined.
      ASSERT_FALSE(next.Put.Steps.empty());
      const delivery::PutStep& last = next.Put.Steps.back();
      EXPECT_EQ(last.Step, next.Put.Step);
      EXPECT_EQ(last.Words, next.Put.Words);
      EXPECT_TRUE(last.At.SameRepresentation(T0));
    }
    // Whatever step a case reaches, the returned put must still be accepted by its encoder.
    auto bytes = delivery::EncodePut(next.Put);
    EXPECT_TRUE(bytes) << bytes.error().Text();
    if (c.also) c.also(next.Put);
  }
}

// The facts pull in several directions: no assignment and a failed build would refuse an open put,
// while a yes for the bus would request a snapshot. An ended put must ignore them all and come
// back equal, records included.
TEST(StepPut, AnEndedPutNeverMovesAgain) {
  for (std::string step : {"done", "refused", "released"}) {
    PutWorld w = world();
    w.Put = w.Put.Said(T0.Add(-Hour), step, "it ended");
    w.Assigned = false;
    w.Build = "failed";
    w.Answer = "yes";
    w.Bus = true;
    PutNext next = StepPut(w);
    EXPECT_EQ(next.Put, w.Put) << step;
    EXPECT_FALSE(next.Snapshot || next.Warranted) << step;
  }
}

// A put waiting at compose since its newest step record; a put that comes
// to compose from elsewhere starts its wait at the pass.
TEST(StepPut, TheWaitForACompositionRunsFromItsNewestStepRecord) {
  // Ends before " yet" because the waiting words add it, while the refusal continues with
  // refusedTail.
  const std::string noComposition = "no composition of m for n1 at " + F + " is written";
  const std::string noGrant = "the grant of m at " + F + " does not name n1's accounts";
  const std::string refusedTail =
      " after 10m0s: only a composition written by the take-in of its build (or one of the five kept) is put; for "
      "another the hand path is vorl-hand-compose (ADR 0539 §10)";
  PutWorld w = world();
  w.Composed.reset();
  w.Granted = false;
  // From asked, whose record is older than the bound.
  w.Put = w.Put.Said(T0.Add(-Hour), "build", "waits for the builder's build");
  // Entering compose writes a record at T0. That record, not the hour-old "build" one, starts the
  // ten minutes, and the later passes are all measured from it.
  PutNext next = StepPut(w);
  ASSERT_EQ(saidOf(next), (Said{"compose", "waits up to 10m0s: " + noComposition + " yet"}));
  Put waiting = next.Put;

  struct Pass {
    std::string name;
    Duration after;  // since T0
    bool composed, granted;
    Said want;
    bool unchanged;  // the put comes back as it stood
  };
  // The bound is inclusive: at T0 plus exactly 10 minutes the put still waits and comes back
  // untouched; one nanosecond later it is refused.
  const std::vector<Pass> passes = {
      {"exactly the bound later",
       10 * Minute,
       false,
       false,
       {"compose", "waits up to 10m0s: " + noComposition + " yet"},
       true},
      {"any time later", 10 * Minute + Nanosecond, false, false, {"refused", noComposition + refusedTail}, false},
  };
  for (const Pass& p : passes) {
    SCOPED_TRACE(p.name);
    // Each pass starts again from the same waiting put, so the result of one does not affect the
    // next.
    PutWorld later = w;
    later.Put = waiting;
    later.Now = T0.Add(p.after);
    PutNext n = StepPut(later);
    EXPECT_EQ(saidOf(n), p.want);
    if (p.unchanged) {
      EXPECT_EQ(n.Put, waiting);
    }
  }

  // The composition arrives while the grant is missing: the words change,
  // and from their record the wait starts again.
  PutWorld arrives = w;
  arrives.Put = waiting;
  arrives.Composed = composedAs(D, "recreates");
  // The new words are recorded at T0+9m, which moves the end of the wait from T0+10m to T0+19m. At
  // 19 minutes the put is unchanged, and one second later it is refused for the missing grant.
  arrives.Now = T0.Add(9 * Minute);
  Put regranting = StepPut(arrives).Put;
  ASSERT_EQ(regranting.Step, "compose");
  EXPECT_EQ(regranting.Words, "waits up to 10m0s: " + noGrant + " yet");
  EXPECT_EQ(regranting.Steps.size(), waiting.Steps.size() + 1);
  arrives.Put = regranting;
  arrives.Now = T0.Add(19 * Minute);
  EXPECT_EQ(StepPut(arrives).Put, regranting);
  arrives.Now = T0.Add(19 * Minute + Second);
  EXPECT_EQ(saidOf(StepPut(arrives)), (Said{"refused", noGrant + refusedTail}));

  // A put at compose without any step record counts from the pass.
  PutWorld bare = w;
  // An hour has passed since the put was asked, so counting from its At would refuse it. Without
  // records the wait starts at this pass and the put stays at compose.
  bare.Put = waiting;
  bare.Put.Steps.clear();
  bare.Now = T0.Add(Hour);
  EXPECT_EQ(StepPut(bare).Put.Step, "compose");
}

TEST(StepPut, AWantedPutFollowsWhatTheNodeReportsOfItsOwnComposition) {
  // Wanted at D; the controller has written Newer since.
  PutWorld base = world();
  base.Put.Composed = D;
  base.Put = base.Put.Said(T0.Add(-Minute), "wanted", Want);
  // The put's digest and the controller's now differ, so the cases can tell whether a report is
  // matched against the put's own composition. A node healthy on D finishes the put; one healthy
  // on Newer changes nothing.
  base.Composed = composedAs(Newer, "recreates");
  struct Case {
    std::string name;
    std::function<void(PutWorld&)> change;
    Said want;
    bool unchanged = false;
  };
  const std::vector<Case> cases = {
      {"nothing reported", [](PutWorld&) {}, {"wanted", Want}, true},
      {"runs it healthy",
       [](PutWorld& w) { w.Have = haveOf(FP, D, "running", "ok"); },
       {"done", "n1 runs m at " + F + " healthy; the rules write its want again"}},
      {"runs it healthy, held",
       [](PutWorld& w) {
         // The same healthy report that ends an ordinary put as "done" leaves a held one open at
         // "holding".
         w.Put.Hold = true;
         w.Have = haveOf(FP, D, "running", "ok");
       },
       {"holding", "n1 runs m at " + F + " healthy; held there until released"}},
      {"its health check failed",
       [](PutWorld& w) { w.Have = haveOf(FP, D, "failed", "failed", "crash loop"); },
       {"wanted", "n1 runs m at " + F + " and its health check failed: crash loop"}},
      {"still applying", [](PutWorld& w) { w.Have = haveOf(FP, D, "applying", "waits"); }, {"wanted", Want}, true},
      {"runs the newer composition",
       [](PutWorld& w) { w.Have = haveOf(FP, Newer, "running", "ok"); },
       {"wanted", Want},
       true},
      {"runs another version", [](PutWorld& w) { w.Have = haveOf(Old, D, "running", "ok"); }, {"wanted", Want}, true},
      {"held and running healthy stays without a new record",
       [](PutWorld& w) {
         w.Put.Hold = true;
         // The put already stands at the step and words this report leads to, so the pass must not
         // add a second identical record.
         w.Put = w.Put.Said(T0.Add(-Minute), "holding", "n1 runs m at " + F + " healthy; held there until released");
         w.Have = haveOf(FP, D, "running", "ok");
       },
       {"holding", "n1 runs m at " + F + " healthy; held there until released"},
       true},
      {"held, and its health check fails",
       [](PutWorld& w) {
         w.Put.Hold = true;
         w.Put = w.Put.Said(T0.Add(-Minute), "holding", "n1 runs m at " + F + " healthy; held there until released");
         // A failed health check changes the words but not the step: a held put stays at holding
         // and is not ended.
         w.Have = haveOf(FP, D, "running", "failed", "probe");
       },
       {"holding", "n1 runs m at " + F + " and its health check failed: probe"}},
      // What came before the want still applies.
      {"loses its assignment", [](PutWorld& w) { w.Assigned = false; }, {"refused", NotAssigned}},
      {"the build is no longer done",
       [](PutWorld& w) { w.Build = "building"; },
       {"build", "waits for the builder's build of m at " + F + ", which is building"}},
      {"held, and the grant disappears",
       [](PutWorld& w) {
         // The last record is an hour old, yet the put is not refused for exceeding the ten
         // minutes: going back to compose starts a new wait.
         w.Put = w.Put.Said(T0.Add(-Hour), "holding", "n1 runs m at " + F + " healthy; held there until released");
         w.Granted = false;
       },
       {"compose", "waits up to 10m0s: the grant of m at " + F + " does not name n1's accounts yet"}},
      {"the bus is not asked again",
       [](PutWorld& w) {
         // No answer is set and the controller has a newer composition, but the put is already
         // wanted at D, so neither opens another ask or snapshot.
         w.Bus = true;
         w.Put.Ask = recordKey(D);
       },
       {"wanted", Want},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutWorld w = base;
    c.change(w);
    PutNext next = StepPut(w);
    EXPECT_EQ(saidOf(next), c.want);
    if (c.unchanged) {
      EXPECT_EQ(next.Put, w.Put);
    }
    // Refused, build and compose are left out because there the put has dropped back or ended. In
    // the other steps it must stay on D and not drift to Newer.
    if (next.Put.Step != "refused" && next.Put.Step != "build" && next.Put.Step != "compose") {
      EXPECT_EQ(next.Put.Composed, D);
    }
  }
}

// One put of the bus, held, taken through every open step pass by pass.
TEST(StepPut, APutOfTheBusWalksEveryStepOnce) {
  // One world is carried through all passes, so facts add up: the yes set in the fourth pass still
  // stands in the last, and each change lists only what is new.
  PutWorld w = world();
  w.Bus = true;
  w.Put.Hold = true;
  struct Pass {
    std::function<void(PutWorld&)> change;
    Said want;
  };
  const std::string yes = "the operator said yes; ";
  const std::vector<Pass> passes = {
      {[](PutWorld& v) { v.Build = "building"; },
       {"build", "waits for the builder's build of m at " + F + ", which is building"}},
      {[](PutWorld& v) {
         v.Build = "done";
         v.Composed.reset();
       },
       {"compose", "waits up to 10m0s: no composition of m for n1 at " + F + " is written yet"}},
      {[](PutWorld& v) { v.Composed = composedAs(D, "recreates"); },
       {"person",
        "waits for the operator's yes to putting m at " + F + " on n1 (composition " + D + ", judged recreates)"}},
      {[](PutWorld& v) { v.Answer = "yes"; },
       {"snapshot", yes + "asked n1's backup holder to snapshot the bus's streams", true}},
      {[](PutWorld& v) { v.Snapshotting = true; },
       {"snapshot", yes + "waits for n1's backup holder to snapshot the bus's streams"}},
      {[](PutWorld& v) {
         v.Snapshotting = false;
         v.Snapshot = "2 streams";
       },
       {"wanted", Want + ", held until released; the streams were snapshotted: 2 streams", false, true}},
      {[](PutWorld& v) { v.Have = haveOf(FP, D, "running", "ok"); },
       {"holding", "n1 runs m at " + F + " healthy; held there until released"}},
      {[](PutWorld&) {}, {"holding", "n1 runs m at " + F + " healthy; held there until released"}},
  };
  for (size_t i = 0; i < passes.size(); ++i) {
    SCOPED_TRACE("pass " + std::to_string(i + 1));
    // Passes are one minute apart, so the single pass spent at compose stays well within its
    // ten-minute bound.
    w.Now = T0.Add(static_cast<int64_t>(i) * Minute);
    passes[i].change(w);
    PutNext next = StepPut(w);
    EXPECT_EQ(saidOf(next), passes[i].want);
    EXPECT_TRUE(delivery::EncodePut(next.Put));
    // The returned put becomes the next pass's input, which is how its records, ask key and
    // composition carry over from step to step.
    w.Put = next.Put;
  }
  std::vector<std::string> steps;
  for (const delivery::PutStep& s : w.Put.Steps) steps.push_back(s.Step);
  // The snapshot's second pass changed its words; the last pass nothing.
  EXPECT_EQ(steps, (std::vector<std::string>{"asked", "build", "compose", "person", "snapshot", "snapshot", "wanted",
                                             "holding"}));
  // Each value was set on a different pass: the ask key at person, the composition and snapshot
  // words at wanted. The holding passes must keep them.
  EXPECT_EQ(w.Put.Ask, recordKey(D));
  EXPECT_EQ(w.Put.Composed, D);
  EXPECT_EQ(w.Put.Snapshot, "2 streams");
}

TEST(PutAsk, SaysWhatTheMoveDoesAndStandsAWeek) {
  PutWorld w = world();
  const std::string key = recordKey(D);
  struct Case {
    std::string judgement, words, does;
  };
  const std::vector<Case> cases = {
      {"recreates", "", "recreates a container"},
      {"moves-data", "", "moves the module's data"},
      {"neither", "", "recreates no container and moves no data"},
      {"unchanged", "", "changes nothing the node runs"},
      {"cannot-judge", "a volume is new", "cannot be judged: a volume is new"},
      {"something new", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.judgement);
    auto made = PutAsk(key, "n1", "m", w.Put, composedAs(D, c.judgement, c.words), false, T0);
    ASSERT_TRUE(made) << made.error().Text();
    const asks::Ask& a = made->Ask;
    // Built from the put's Why and the judgement. For "cannot-judge" with "a volume is new" the
    // end reads "The move cannot be judged: a volume is new."
    EXPECT_EQ(a.Explanation, "Asked to put m at version " + F + " on n1: try the fix. The move " + c.does + ".");
    EXPECT_EQ(a.Headline, "Put m on n1?");
    ASSERT_EQ(a.Options.size(), 2u);
    // Both answers are mere acknowledgements with nothing bound to them, since this module is not
    // the bus.
    EXPECT_EQ(a.Options[0],
              (asks::Option{"yes", "Yes, put it", "the node is told to apply m at " + F, "acknowledge", ""}));
    EXPECT_EQ(a.Options[1],
              (asks::Option{"no", "No", "the node keeps what it runs, and the put is refused", "acknowledge", ""}));
    EXPECT_EQ(a.Who, "operator");
    // 168 hours are seven days, counted from the time passed in and not from the put's own At,
    // which is a minute earlier.
    EXPECT_TRUE(a.Expires == T0.Add(168 * Hour));
    EXPECT_EQ(a.OnExpiry, "the node keeps what it runs");
    EXPECT_EQ(a.About, key);
    // The number comes from the put's At, so making the ask again later for the same put under the
    // same key gives the same ID.
    EXPECT_EQ(made->Asking, T0.Add(-Minute).UnixMilli());
    EXPECT_EQ(a.ID, delivery::AskingID(key, made->Asking));
    EXPECT_TRUE(a.Check(T0)) << a.Check(T0).error().Text();
    EXPECT_TRUE(delivery::EncodeAssignerAsk(key, *made));
  }
}

TEST(PutAsk, TheBusIsApprovedForItsOwnActAndStandsADay) {
  PutWorld w = world();
  const std::string key = recordKey(D);
  auto made = PutAsk(key, "n1", "vorl-bus", w.Put, composedAs(D, "recreates"), true, T0);
  ASSERT_TRUE(made) << made.error().Text();
  const asks::Ask& a = made->Ask;
  const asks::Option& yes = a.Options.at(0);
  EXPECT_EQ(yes.Level, "approve");
  EXPECT_EQ(yes.Does, "the bus's streams are snapshotted, then n1 is told to apply the bus at " + F);
  // The act is spelled out here instead of taken from PutAct, so a change to the fields PutAct
  // digests makes the comparison below fail.
  auto digest =
      asks::ActDigest(asks::Act{{"put", "want"}, {"node", "n1"}, {"module", "vorl-bus"}, {"fp", FP}, {"composed", D}});
  ASSERT_TRUE(digest);
  EXPECT_EQ(yes.Binds, *digest);
  // The yes covers one exact move. Another composition or another node gives a different act,
  // which this yes does not perform.
  EXPECT_TRUE(yes.Performs(PutAct("n1", "vorl-bus", FP, D)));
  EXPECT_FALSE(yes.Performs(PutAct("n1", "vorl-bus", FP, Newer)));
  EXPECT_FALSE(yes.Performs(PutAct("n2", "vorl-bus", FP, D)));
  // A no carries out no act, so even for the bus it needs no approval level and binds nothing.
  EXPECT_EQ(a.Options.at(1).Level, "acknowledge");
  EXPECT_EQ(a.Options.at(1).Binds, "");
  EXPECT_EQ(a.Explanation,
            "Asked to put vorl-bus at version " + F +
                " on n1: try the fix. The move recreates a container. It is the vorl's bus: every module reconnects "
                "while it restarts, and its streams are snapshotted first.");
  EXPECT_TRUE(a.Expires == T0.Add(24 * Hour));
  EXPECT_TRUE(a.Check(T0)) << a.Check(T0).error().Text();
  EXPECT_TRUE(delivery::EncodeAssignerAsk(key, *made));
}

TEST(PutAsk, TheAskingIsThePutsTimeInMillisecondsAndNeverBelowZero) {
  const std::string key = recordKey(D);
  const Time epoch = Time::Date(1970, 1, 1, 0, 0, 0);
  // Times at or before the epoch give 0. Minute / 60000 is one millisecond, giving 1. The last
  // time is 13:00 at an offset of 3600 seconds, the same instant as T0 plus 123456789 ns, which is
  // cut to 123 ms.
  const std::vector<std::pair<Time, int64_t>> cases = {
      {Time::Zero(), 0},
      {epoch.Add(-Second), 0},
      {epoch, 0},
      {epoch.Add(Minute / 60000), 1},
      {Time::Date(2026, 3, 1, 13, 0, 0, 123'456'789, 3600), T0.UnixMilli() + 123},
  };
  for (const auto& [at, asking] : cases) {
    SCOPED_TRACE(at.FormatRFC3339Nano());
    Put p = world().Put;
    p.At = at;
    EXPECT_EQ(PutAsking(p), asking);
    auto made = PutAsk(key, "n1", "m", p, composedAs(D, "recreates"), false, T0);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Asking, asking);
    // With asking number 0 the ID is the plain one made from the key alone.
    if (asking == 0) {
      EXPECT_EQ(made->Ask.ID, delivery::AskID(key));
    }
  }
}

}  // namespace
}  // namespace vorl::assign
