#include "internal/assign/wants.h"

#include <algorithm>
#include <functional>
#include <tuple>
#include <unordered_set>

#include "internal/assign/rules.h"
#include "platform/fmt/fmt.h"
#include "sdk/catalogue/document/data.h"
#include "sdk/delivery/keys.h"

namespace vorl::assign {

using delivery::ComposedDigest;
using delivery::Have;
using delivery::Put;
using delivery::Want;
using platform::fmt::Sprintf;

Want PutWant(const Put& p) {
  Want w;
  w.FP = p.FP;
  w.Composed = p.Composed;
  w.Words = "put: " + p.Why;
  w.Put = true;
  w.Hold = p.Hold;
  return w;
}

std::pair<std::optional<Want>, bool> PutOwns(const Put& p) {
  if (delivery::PutOwnsWant(p.Step)) return {PutWant(p), true};
  if (delivery::PutEnded(p.Step)) return {std::nullopt, false};
  return {std::nullopt, true};
}

bool GrantNamesNode(const delivery::ControllerGrant& g, std::string_view node, std::string_view module) {
  return g.NamesNode(node, module);
}

bool allRunHealthy(const Module& m, const Nodes& n) {
  bool taken = false;
  for (const std::string& node : m.Nodes) {
    const Have* h = haveOf(n, node, m.Name);
    if (h == nullptr || (h->Phase != "running" && h->Phase != "failed")) continue;
    if (!healthy(*h, m.FP)) return false;
    taken = true;
  }
  return taken;
}

bool keepsData(const catalogue::Manifest& manifest) {
  for (const catalogue::DataItem& item : catalogue::DataItems(manifest)) {
    if (catalogue::keepsByClass(item.Class)) return true;
  }
  return false;
}

bool sameWant(const Want& a, const Want& b) {
  auto fields = [](const Want& w) {
    return std::tie(w.FP, w.Composed, w.Removed, w.Newest, w.Rule, w.Backup, w.Words, w.Put, w.Hold);
  };
  return fields(a) == fields(b);
}

namespace {

Want wantAt(std::string fp, std::string composed) {
  Want w;
  w.FP = std::move(fp);
  w.Composed = std::move(composed);
  return w;
}

// A want left at fp while the rule holds it back from newest.
Want heldBack(std::string fp, std::string composed, std::string newest, const RuleAnswer& a) {
  Want w = wantAt(std::move(fp), std::move(composed));
  w.Newest = std::move(newest);
  w.Rule = a.Rule;
  w.Words = a.Words;
  return w;
}

// The decisions of one call, node by node, over one reading of the module.
class Decider {
 public:
  Decider(const Module& m, Reading& r, const ByName<Want>& wants, const LastHealthyFn& lastHealthy, Outcome& out,
          bool held)
      : m_(m), r_(r), wants_(wants), lastHealthy_(lastHealthy), out_(out), held_(held), fp_(shortFP(m.FP)) {}

  void decide(const std::string& node);

 private:
  void write(const std::string& node, bool had, const Want& before, Want next) {
    if (had && sameWant(next, before)) return;
    out_.Wants.insert_or_assign(node, std::move(next));
  }
  void setBack(const std::string& node, const Want& before, const RuleAnswer& a, Want& next);

  const Module& m_;
  Reading& r_;
  InOrder<ByName<Want>> wants_;
  const LastHealthyFn& lastHealthy_;
  Outcome& out_;
  bool held_;
  std::string_view fp_;
  std::optional<bool> keepsData_;
};

void Decider::setBack(const std::string& node, const Want& before, const RuleAnswer& a, Want& next) {
  out_.Rules.insert_or_assign(node, Holding{a.Rule, a.Words});
  if (!keepsData_) keepsData_ = keepsData(m_.manifest());
  const std::string last = lastHealthy_ ? lastHealthy_(node) : std::string();
  if (*keepsData_ && !(m_.Restored && m_.Restored(node))) {
    next = before;
    next.Words = Sprintf("%s holds data, so it is not set back from %s: the operator is asked whether to restore it",
                         m_.Name, fp_);
    out_.Restore.push_back(node);
  } else if (last.empty()) {
    next = before;
    next.Words =
        Sprintf("%s is held at %s and %s ran no other fingerprint healthy to set it back to", m_.Name, fp_, node);
  } else if (std::optional<ComposedDigest> d = r_.composition(node, last)) {
    next = heldBack(last, d->Digest, m_.FP, a);
  } else {
    next = before;
    next.Words = Sprintf("%s is held at %s, and the composition of %s at %s is gone, so %s is not set back", m_.Name,
                         fp_, m_.Name, shortFP(last), node);
  }
}

void Decider::decide(const std::string& node) {
  static const Want none;
  const Want* current = wants_.find(node);
  const bool had = current != nullptr;
  const Want& before = had ? *current : none;
  const bool live = had && !before.Removed;

  if (auto put = m_.Puts.find(node); put != m_.Puts.end()) {
    auto [imposed, owns] = PutOwns(put->second);
    if (imposed) {
      // The bus's user-list revision at the put's fingerprint needs no put of its own.
      if (std::optional<Want> u = r_.userListRevision(node, before, had); u && u->FP == imposed->FP) {
        imposed->Composed = std::move(u->Composed);
      }
      write(node, had, before, std::move(*imposed));
      return;
    }
    if (owns) return;  // the put is on its way: the want stays as it is
  }
  if (std::optional<Want> u = r_.userListRevision(node, before, had)) {
    write(node, had, before, std::move(*u));
    return;
  }

  RuleAnswer a = r_.holds(node, true, held_);
  std::string_view target = m_.FP;
  const Have* have = r_.haveOn(node, m_.Name);

  // A node without a live want keeps what it already runs rather than be
  // left without one while only the order of the roll-out holds it back.
  if (!a.OK && !live && (a.Rule == delivery::RuleCanary || a.Rule == delivery::RuleProviders) && have != nullptr &&
      runs(*have)) {
    if (have->FP == m_.FP) {
      a = r_.holds(node, false, held_);
    } else if (have->FP.starts_with(delivery::FingerprintPrefix) && m_.GrantedAt && m_.GrantedAt(have->FP) &&
               r_.composition(node, have->FP)) {
      target = have->FP;
      a.OK = true;
    }
  }

  Want next;
  if (a.OK) {
    static const ComposedDigest kNoComposition;
    const std::optional<ComposedDigest>& composed = r_.composition(node, target);
    const ComposedDigest& d = composed ? *composed : kNoComposition;
    // A live want of the trunk at this very composition, neither a put's nor
    // held back, stands: what follows would make it again field by field,
    // ask nothing and write nothing.
    if (target == m_.FP && live && !before.Put && !before.Hold && before.FP == target && before.Composed == d.Digest &&
        before.Newest.empty() && before.Rule == 0) {
      return;
    }
    next.FP = target;
    next.Composed = d.Digest;
    if (target != m_.FP) {
      next.Newest = m_.FP;
      next.Rule = a.Rule;
      next.Words = a.Words;
    }
    // An operator's backup answer survives while nothing moves.
    if (live && !before.Put && before.FP == target && before.Composed == d.Digest) {
      next.Backup = before.Backup;
      next.Words = before.Words;
    }
    MoveCheck ask = before.Removed ? r_.mustAsk(target, node, none, false, have != nullptr, have ? have->FP : "",
                                                have == nullptr || have->Composed.empty(), d)
                                   : r_.mustAsk(target, node, before, had, have != nullptr, have ? have->FP : "",
                                                have == nullptr || have->Composed.empty(), d);
    if (ask.Wait) {
      if (ask.Need) out_.Record.push_back(std::move(*ask.Need));
      return;
    }
  } else if (held_ && had && before.FP == m_.FP) {
    setBack(node, before, a, next);
  } else {
    out_.Rules.insert_or_assign(node, Holding{a.Rule, a.Words});
    if (!live) {
      // A node without a live want gets none until the rules pass.
      if (have != nullptr && have->Phase != "removed" && !held_) {
        out_.Neither.insert_or_assign(node, Holding{a.Rule, std::move(a.Words)});
      }
      return;
    }
    if (before.FP == m_.FP) {
      // The want names the trunk already; what holds it back shows in Rules only.
      next = wantAt(m_.FP, before.Composed);
    } else {
      next = heldBack(before.FP, before.Composed, m_.FP, a);
      // The live version takes the controller's newer composition of it.
      std::optional<ComposedDigest> d = r_.composition(node, before.FP);
      if (d && !d->Digest.empty() && d->Digest != before.Composed) {
        MoveCheck ask = r_.mustAsk(before.FP, node, before, true, have != nullptr, have ? have->FP : "",
                                   have == nullptr || have->Composed.empty(), *d);
        if (ask.Need) out_.Record.push_back(std::move(*ask.Need));
        if (!ask.Wait) next.Composed = d->Digest;
      }
    }
  }
  write(node, had, before, std::move(next));
}

}  // namespace

Outcome Wants(const Module& m, const Nodes& n, const ByName<Want>& wants, const ByName<std::string>& lastHealthy) {
  return Wants(m, n, wants, [&lastHealthy](std::string_view node) {
    auto it = lastHealthy.find(node);
    return it == lastHealthy.end() ? std::string() : it->second;
  });
}

Outcome Wants(const Module& m, const Nodes& n, const ByName<Want>& wants, const LastHealthyFn& lastHealthy) {
  Outcome out;
  Reading r(m, n);
  bool held = m.Held;
  if (held && !m.Kept && !m.FP.empty() && allRunHealthy(m, n)) {
    out.Lifted = true;
    held = false;
  }
  if (!held && !out.Lifted && !m.Released && !m.FP.empty()) {
    // The hold names the bytewise first node that reports FP failed.
    const std::string* first = nullptr;
    const Have* report = nullptr;
    for (const std::string& node : m.Nodes) {
      const Have* h = r.haveOn(node, m.Name);
      if (h != nullptr && h->FP == m.FP && failed(*h) && (first == nullptr || node < *first)) {
        first = &node;
        report = h;
      }
    }
    if (first != nullptr) {
      out.Held.emplace();
      out.Held->Node = *first;
      out.Held->Words = HeldWords(*report, m.Now);
      held = true;
    }
  }
  if (!m.FP.empty()) {
    Decider decider(m, r, wants, lastHealthy, out, held);
    for (const std::string& node : m.Nodes) decider.decide(node);
  }
  if (!wants.empty()) {
    // The nodes come in bytewise order as a rule: then one walk beside the
    // wants finds the nodes left, else a set of them does.
    std::unordered_set<std::string_view> assigned;
    const bool walk = std::is_sorted(m.Nodes.begin(), m.Nodes.end());
    if (!walk) assigned.insert(m.Nodes.begin(), m.Nodes.end());
    auto at = m.Nodes.begin();
    for (const auto& [node, w] : wants) {
      bool still = false;
      if (walk) {
        while (at != m.Nodes.end() && *at < node) ++at;
        still = at != m.Nodes.end() && *at == node;
      } else {
        still = assigned.contains(node);
      }
      if (w.Removed || still) continue;
      Want gone;
      gone.Removed = true;
      gone.Words = Sprintf("%s is no longer assigned to %s", m.Name, node);
      out.Wants.insert_or_assign(node, std::move(gone));
    }
  }
  return out;
}

}  // namespace vorl::assign
