/*
 * Moves a put of one module version onto one node forward by a step, judged from the facts handed
 * in. StepPut takes the conditions in a fixed order (assignment, build, composition and grant, the
 * operator's yes, the want) and returns at the first one that is not met, either waiting or
 * refusing. PutAsk words the question whose answer StepPut reads on a later call. CheckedStep runs
 * StepPut and then corrects its result against the current want, the act the yes was given for and
 * a failed warrant call. Results come back as values, with the snapshot request and the warrant as
 * flags beside the put.
 */
#include "internal/assign/put_steps.h"

#include <utility>

#include "internal/assign/asks.h"
#include "internal/assign/rules.h"
#include "platform/fmt/fmt.h"
#include "sdk/delivery/ask_keys.h"

namespace vorl::assign {

using delivery::ComposedDigest;
using delivery::Put;
using platform::clock::Time;
using platform::fmt::Sprintf;

namespace {

// What the move to a composition does, as the put's ask says it.
std::string putMoveWords(const ComposedDigest& d) {
  // PutAsk places the phrase after "The move ", so each one has to begin with a verb.
  if (d.Judgement == delivery::JudgedNeither) return "recreates no container and moves no data";
  if (d.Judgement == delivery::JudgedUnchanged) return "changes nothing the node runs";
  return movePhrase(d.Judgement, d.Words);
}

}  // namespace

// Decides whether the move has to wait for the operator. A node already running this fingerprint
// with this composition needs no yes, not even for the bus. Otherwise the bus needs one unless
// only its user list changed, a recorded module needs one for the three judgements below, and
// other modules need none.
bool needsPerson(const PutWorld& w, const ComposedDigest& d) {
  const bool runs = w.Have && w.Have->FP == w.Put.FP;
  if (runs && w.Have->Composed == d.Digest) return false;
  // The user-list exception holds only at the fingerprint the node already runs: a new version of
  // the bus is asked about even when UserListOnly is set.
  if (w.Bus) return !(runs && d.UserListOnly);
  if (w.Recorded) {
    return d.Judgement == delivery::JudgedRecreates || d.Judgement == delivery::JudgedMovesData ||
           d.Judgement == delivery::JudgedCannot;
  }
  return false;
}

// Follows the node's report once the want is out. Both fingerprint and composition must match the
// put, so a healthy report of the previous composition cannot finish it.
Put applied(const PutWorld& w, const Put& put) {
  if (!w.Have || w.Have->FP != put.FP || w.Have->Composed != put.Composed) return put;
  std::string_view fp = shortFP(put.FP);
  if (w.Have->Phase == "running" && w.Have->Health == "ok") {
    // A put with Hold rests in the holding step instead of ending, and StepPut brings it back here
    // on later calls.
    if (put.Hold) {
      return put.Said(w.Now, delivery::PutHolding,
                      Sprintf("%s runs %s at %s healthy; held there until released", w.Node, w.Module, fp));
    }
    return put.Said(w.Now, delivery::PutDone,
                    Sprintf("%s runs %s at %s healthy; the rules write its want again", w.Node, w.Module, fp));
  }
  // A failed health check changes the words but keeps the step, so the put stays open and a later
  // healthy report can still finish it.
  if (failed(*w.Have)) {
    return put.Said(w.Now, put.Step,
                    Sprintf("%s runs %s at %s and its health check failed: %s", w.Node, w.Module, fp, w.Have->Detail));
  }
  return put;
}

PutNext StepPut(const PutWorld& w) {
  Put put = w.Put;
  // An ended put comes back untouched, so calling again does not reopen it or add step records.
  if (delivery::PutEnded(put.Step)) return PutNext{std::move(put)};
  const std::string_view fp = shortFP(put.FP);
  const std::string& module = w.Module;
  const std::string& node = w.Node;
  // Captures put by reference, so a composition, ask key or snapshot set on it before the call is
  // part of the returned put.
  auto moveTo = [&](std::string_view step, const std::string& words) { return PutNext{put.Said(w.Now, step, words)}; };

  // This and the build checks run before the wanted step is looked at, so a put whose want is
  // already out is still refused when the node loses the assignment.
  if (!w.Assigned) {
    return moveTo(delivery::PutRefused,
                  Sprintf("%s is not assigned to %s: a put moves a module where it stands assigned "
                          "(vorl-controller.assign first)",
                          module, node));
  }

  // The build.
  if (w.Build.empty()) {
    // Waiting makes sense only for the trunk's newest version, which gets built unasked; for
    // another one the wait would have no end, so it is refused at once.
    if (put.FP == w.Newest) {
      return moveTo(delivery::PutBuild,
                    Sprintf("waits for the builder's build of %s at %s, the trunk's newest, which it builds by itself",
                            module, fp));
    }
    return moveTo(delivery::PutRefused,
                  Sprintf("the builder holds no build of %s at %s, and builds by itself only the trunk's newest (%s): "
                          "put that, or a version it built",
                          module, fp, shortFP(w.Newest)));
  }
  if (w.Build == "failed") {
    return moveTo(delivery::PutRefused,
                  Sprintf("the builder's build of %s at %s failed: %s", module, fp, w.BuildWords));
  }
  if (w.Build != "done") {
    return moveTo(delivery::PutBuild,
                  Sprintf("waits for the builder's build of %s at %s, which is %s", module, fp, w.Build));
  }

  // The composition and the grant. A put already waiting for them counts
  // from its newest step record, which is renewed whenever what it waits
  // for changes.
  if (!w.Composed || !w.Granted) {
    // When both are missing only the composition is named, and the words move on to the grant once
    // it is there.
    std::string missing = !w.Composed ? Sprintf("no composition of %s for %s at %s is written", module, node, fp)
                                      : Sprintf("the grant of %s at %s does not name %s's accounts", module, fp, node);
    Time since = w.Now;
    // A put that has just arrived at this step measures from now, so its wait is zero and it
    // cannot be refused on the first call.
    if (put.Step == delivery::PutCompose && !put.Steps.empty()) since = put.Steps.back().At;
    // A wait of exactly ComposeWithin is still allowed; only a longer one refuses.
    if (w.Now.Sub(since) > ComposeWithin) {
      return moveTo(delivery::PutRefused,
                    Sprintf("%s after %s: only a composition written by the take-in of its build (or one of the five "
                            "kept) is put; for another the hand path is vorl-hand-compose (ADR 0539 §10)",
                            missing, ComposeWithin.String()));
    }
    return moveTo(delivery::PutCompose, Sprintf("waits up to %s: %s yet", ComposeWithin.String(), missing));
  }

  const ComposedDigest& d = *w.Composed;
  // A wanted put keeps the composition it was wanted with and only follows
  // what the node reports.
  if (put.Step == delivery::PutWanted || put.Step == delivery::PutHolding) return PutNext{applied(w, put)};
  // Set only after wanted and holding puts have returned, since they must keep their composition
  // even when a newer one has been written.
  put.Composed = d.Digest;

  // The operator's yes, and for the bus its snapshot first.
  if (needsPerson(w, d)) {
    // The answer is read before the expiry, so a yes or no counts even if AskExpired is set as
    // well.
    if (w.Answer == "no") {
      return moveTo(delivery::PutRefused,
                    Sprintf("the operator answered no to putting %s at %s on %s", module, fp, node));
    }
    if (w.Answer == "yes") {
      if (w.Bus) {
        // A finished snapshot is looked at first and outweighs a failure reported beside it.
        // Without either, a running one is waited for, and only when none runs is a new one
        // requested.
        if (!w.Snapshot.empty()) {
          put.Snapshot = w.Snapshot;
        } else if (!w.SnapshotFailed.empty()) {
          return moveTo(delivery::PutRefused,
                        Sprintf("the bus's streams were not snapshotted, so the bus is not put: %s", w.SnapshotFailed));
        } else if (w.Snapshotting) {
          return moveTo(
              delivery::PutSnapshot,
              Sprintf("the operator said yes; waits for %s's backup holder to snapshot the bus's streams", node));
        } else {
          PutNext next =
              moveTo(delivery::PutSnapshot,
                     Sprintf("the operator said yes; asked %s's backup holder to snapshot the bus's streams", node));
          // Set in this branch alone, so the request is not repeated while Snapshotting is
          // reported.
          next.Snapshot = true;
          return next;
        }
      }
    } else {
      if (w.AskExpired) {
        return moveTo(delivery::PutRefused,
                      Sprintf("the operator's ask about putting %s at %s on %s expired unanswered: the node keeps "
                              "what it runs",
                              module, fp, node));
      }
      // The ask is keyed by the first composition it was made for; a later
      // composition finds no answer under that key and keeps waiting.
      if (put.Ask.empty()) {
        // If no key can be made, Ask stays empty and the next call tries again.
        auto key = delivery::RecordAskKey(node, module, d.Digest);
        if (key) put.Ask = std::move(*key);
      }
      return moveTo(delivery::PutPerson,
                    Sprintf("waits for the operator's yes to putting %s at %s on %s (composition %s, "
                            "judged %s)",
                            module, fp, node, shortFP(d.Digest), d.Judgement));
    }
  }

  // The want.
  std::string words = Sprintf("the want of %s on %s names %s (composition %s)", module, node, fp, shortFP(d.Digest));
  if (put.Hold) words += ", held until released";
  if (!put.Snapshot.empty()) {
    words += "; the streams were snapshotted: ";
    words += put.Snapshot;
  }
  // The wanted step is recorded first and then held against the node's report, so a node already
  // running this composition healthy goes on to done or holding in the same call.
  Put wanted = put.Said(w.Now, delivery::PutWanted, words);
  PutNext next{applied(w, wanted)};
  // A bus put that was never asked about, such as a change of the user list alone, has no ask key
  // and so gets no warrant.
  next.Warranted = w.Bus && !wanted.Ask.empty();
  return next;
}

Result<delivery::AssignerAsk> PutAsk(std::string_view key, std::string_view node, std::string_view module,
                                     const Put& put, const ComposedDigest& composition, bool bus, const Time& now) {
  std::string_view fp = shortFP(put.FP);
  asks::Option yes = acknowledging("yes", "Yes, put it", Sprintf("the node is told to apply %s at %s", module, fp));
  std::string explanation = Sprintf("Asked to put %s at version %s on %s: %s. The move %s.", module, fp, node, put.Why,
                                    putMoveWords(composition));
  Time expires = now.Add(AskLasts);
  if (bus) {
    // The yes to a bus put is bound to the digest of one exact act: this node, module, fingerprint
    // and composition. If the digest cannot be made, the error is returned and there is no ask.
    VORL_ASSIGN_OR_RETURN(std::string binding, asks::ActDigest(PutAct(node, module, put.FP, composition.Digest)));
    yes.Level = asks::Approve;
    yes.Binds = std::move(binding);
    yes.Does = Sprintf("the bus's streams are snapshotted, then %s is told to apply the bus at %s", node, fp);
    explanation +=
        " It is the vorl's bus: every module reconnects while it restarts, and its streams are snapshotted first.";
    // Replaces the usual lifetime, so a bus ask runs for its own span from now.
    expires = now.Add(BusAskLasts);
  }
  return assignerAsk(key, PutAsking(put), Sprintf("Put %s on %s?", module, node), std::move(explanation),
                     std::move(yes), acknowledging("no", "No", "the node keeps what it runs, and the put is refused"),
                     "the node keeps what it runs", expires);
}

// The put's own time in Unix milliseconds, with anything before 1970 read as 0; it comes from the
// put and not from the current time, so asking again gives the same number.
int64_t PutAsking(const Put& put) {
  int64_t ms = put.At.UnixMilli();
  return ms > 0 ? ms : 0;
}

// PutAsk binds the yes to this act and CheckedStep checks against it; both build it here so that
// the two agree field by field.
asks::Act PutAct(std::string_view node, std::string_view module, std::string_view fp, std::string_view composed) {
  return asks::Act{{"put", "want"},
                   {"node", std::string(node)},
                   {"module", std::string(module)},
                   {"fp", std::string(fp)},
                   {"composed", std::string(composed)}};
}

namespace {
// The want's composition as a user-list change names it: without
// "sha256:", its first 12 characters.
std::string shortDigest(std::string_view digest) {
  // "sha256:0123456789abcdef" gives "0123456789ab"; a digest shorter than 12 characters is
  // returned whole.
  if (digest.starts_with("sha256:")) digest.remove_prefix(7);
  return std::string(digest.substr(0, 12));
}
}  // namespace

// Takes the put twice: w.Put is what StepPut moves on, while read tells which step the put was in
// before, so that entering the wanted step can be told from staying in it.
PutNext CheckedStep(const PutWorld& w, const Put& read, const PutChecks& checks) {
  PutNext next = StepPut(w);
  // A reference into next, so each correction below changes the put that is returned.
  Put& p = next.Put;
  const Time& at = w.Now;

  // A composition that only changed the bus's user list is the one the want
  // names already.
  if (const delivery::Want* want = checks.Want; want != nullptr && want->Put && want->FP == p.FP &&
                                                !want->Composed.empty() && want->Composed != p.Composed &&
                                                delivery::PutOwnsWant(p.Step) && checks.ComposedAt) {
    std::optional<ComposedDigest> composed = checks.ComposedAt(want->FP);
    // Only a composition marked as a user-list change, and the very one the want names, is
    // adopted. Without this the put would keep its old digest and applied would not match it with
    // a node that runs the new one.
    if (composed && composed->UserListOnly && composed->Digest == want->Composed) {
      p = p.Said(at, p.Step, "the bus's user list changed: the want names composition " + shortDigest(want->Composed));
      p.Composed = want->Composed;
    }
  }

  // The yes must perform the very want about to be written.
  if (p.Step == delivery::PutWanted && read.Step != delivery::PutWanted && w.Bus && !p.Ask.empty() && checks.Performs) {
    // Checked only on entering the wanted step, with the composition the put holds now. A yes
    // given for an earlier composition does not perform this act, and the put is refused.
    if (Status st = checks.Performs(p.Ask, PutAct(w.Node, w.Module, p.FP, p.Composed)); !st) {
      p = p.Said(at, delivery::PutRefused, "the bus's want is not written: " + st.error().Text());
      // StepPut set the flags for a want that will not be written now, so both are taken back.
      next.Snapshot = false;
      next.Warranted = false;
    }
  }

  // A failed warrant call is told in the words, once.
  if (checks.WarrantFailed && delivery::PutOwnsWant(p.Step)) {
    // Searching the words first keeps the same failure from being appended on each pass; a
    // different failure text is still added.
    if (std::string failed = checks.WarrantFailed(); !failed.empty() && p.Words.find(failed) == std::string::npos) {
      p = p.Said(at, p.Step, p.Words + "; " + failed);
    }
  }
  return next;
}

}  // namespace vorl::assign
