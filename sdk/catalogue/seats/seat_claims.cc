/*
 * Checks a parsed manifest's seat claims, seat declarations and run-as account, and turns each
 * broken rule into a sentence. Every check reads the manifest without changing it and returns its
 * sentences in the order it found them, so an empty list means nothing to report. The claim and
 * declaration checks each walk the manifest on their own; the declaration walk settles a seat's
 * name first, then hands the seat to the traffic, path and needs checks and appends what they
 * return. The account checks share one test of whether a resource makes the account.
 */
#include "sdk/catalogue/seats/seat_claims.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/document/internal.h"
#include "sdk/catalogue/seats/seat_paths.h"
#include "sdk/catalogue/seats/seats.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

namespace {

using platform::fmt::Sprintf;

constexpr std::string_view kReads = "node-reads";
constexpr std::string_view kFiles = "node-files";

bool knownScope(std::string_view scope) { return scope == "vorl" || scope == "node" || scope == "site"; }

// Whether a resource member's default text form (what %v prints) reads
// want; false when the member is absent. A text member is compared in place.
bool memberReads(const Values& resource, const std::string& key, std::string_view want) {
  auto it = resource.find(key);
  if (it == resource.end()) return false;
  if (it->second.Kind() == json::Kind::String) return it->second.AsString() == want;
  // A JSON true prints as "true", so a user resource named true makes the account "true".
  return Sprintf("%v", it->second) == want;
}

// Whether a resource makes the account: its type reads "user" and its name
// reads the account.
bool makesAccount(const Values& resource, std::string_view account) {
  return memberReads(resource, "type", "user") && memberReads(resource, "name", account);
}

}  // namespace

// ---- helpers ---------------------------------------------------------------------

const std::string& seatNames() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // good.
  static const std::string names = [] {
    Texts all;
    for (const Seat& s : seatTable().seats) all.push_back(s.Name);
    std::ranges::sort(all);
    return joinTexts(all, ", ");
  }();
  return names;
}

// The hyphen is part of the prefix: "node-" alone matches, while "vorl" and "nodes-x" do not.
bool isSystemSeatName(std::string_view name) { return name.starts_with("vorl-") || name.starts_with("node-"); }

// ---- claims ----------------------------------------------------------------------

Texts claimProblems(const Manifest& m) {
  Texts problems;
  const Vocabulary& v = vocabulary();
  // The module's own seats by name; a later declaration replaces an earlier.
  std::map<std::string_view, const SeatDeclaration*> own;
  for (const SeatDeclaration& d : m.DefinesSeats) {
    // A declaration refused here never enters own, so a claim of the same name is judged below as
    // if the module had declared nothing.
    if (SeatNamed(d.Name) != nullptr || isSystemSeatName(d.Name)) {
      problems.push_back(
          Sprintf("%s defines a seat %q in the vorl's own namespace; a module's seat is named outside vorl-*/node-* "
                  "(dalme/hq ADR 0121)",
                  m.Module, d.Name));
      continue;
    }
    // Key and pointer both refer into m, which outlives the map. With bench declared at node and
    // then again without a scope, the second is kept, and a claim at node is compared with vorl.
    own.insert_or_assign(d.Name, &d);
  }
  for (const Claim& c : m.Claims) {
    // Built-in names must pass before the prefix test, since names such as node-hostname carry the
    // reserved prefix too.
    if (SeatNamed(c.Name) != nullptr) continue;
    // Comes before the prefix test so that a retired name like node-build-agent is told where its
    // work went, not merely that it is undefined.
    if (auto retired = v.RetiredSeats.find(c.Name); retired != v.RetiredSeats.end()) {
      problems.push_back(
          Sprintf("%s claims the seat %q, which is retired: its work is %s", m.Module, c.Name, retired->second));
      continue;
    }
    if (isSystemSeatName(c.Name)) {
      problems.push_back(
          Sprintf("%s claims %q, which is a seat in the vorl's own namespace (vorl-*/node-*) that it does not define "
                  "(dalme/hq ADR 0121) — the seats are: %s",
                  m.Module, c.Name, seatNames()));
      continue;
    }
    // A name not found in own draws nothing, as the seat may be another module's. At() fills in
    // defaults that differ, node for a claim and vorl for a declaration, so a bench declared and
    // claimed with no scope on either side is reported.
    if (auto d = own.find(c.Name); d != own.end() && c.At() != d->second->At()) {
      problems.push_back(Sprintf("%s claims its own seat %s at scope %q, having declared it at %q", m.Module, c.Name,
                                 c.At(), d->second->At()));
    }
  }
  return problems;
}

// ---- declared seats --------------------------------------------------------------

Texts declaredSeatProblems(const Manifest& m) {
  Texts problems;
  const Vocabulary& v = vocabulary();
  auto append = [&](Texts more) { std::ranges::move(more, std::back_inserter(problems)); };
  std::set<std::string_view> seen;
  for (const SeatDeclaration& s : m.DefinesSeats) {
    // The name checks run from here to the duplicate test, and each ends the work on its seat, so
    // a badly named seat draws one sentence however wrong the rest of it is.
    if (s.Name.empty()) {
      problems.push_back(Sprintf("%s declares a seat with no name", m.Module));
      continue;
    }
    if (!v.name.FullMatch(s.Name)) {
      problems.push_back(Sprintf("%s declares a seat named %q, which is not a usable name", m.Module, s.Name));
      continue;
    }
    // Only vorl-* is refused here; a node-* declaration goes on to the remaining checks, and
    // claimProblems reports its name.
    if (s.Name.starts_with("vorl-")) {
      problems.push_back(
          Sprintf("%s declares a seat named %q; %q is reserved to the vorl, which defines its own seats "
                  "(dalme/hq ADR 0118)",
                  m.Module, s.Name, "vorl-*"));
      continue;
    }
    if (s.Name == "login-shell") {
      problems.push_back(
          Sprintf("%s declares a seat named %q; the login shell is the vorl's own seat %s, which a shell module "
                  "claims and none declares (dalme/hq ADR 0204)",
                  m.Module, s.Name, "node-login-shell"));
      continue;
    }
    // Names are recorded only once they pass the checks above, so a repeated bad name gets its own
    // sentence each time instead of "twice".
    if (!seen.insert(s.Name).second) {
      problems.push_back(Sprintf("%s declares the seat %q twice", m.Module, s.Name));
      continue;
    }
    // No continue here: a redeclared built-in seat still has its scope, verbs, traffic, paths and
    // needs checked.
    if (SeatNamed(s.Name) != nullptr) {
      problems.push_back(Sprintf("%s declares %q, which is a seat the vorl already defines", m.Module, s.Name));
    }
    // An omitted scope reads as vorl through At() and passes.
    if (!knownScope(s.At())) {
      problems.push_back(Sprintf("%s declares seat %s at scope %q; a seat is held per node, per site or per vorl",
                                 m.Module, s.Name, s.Scope));
    }
    // The order of verbs(), read in place.
    auto checkVerb = [&](const std::string& verb) {
      if (!v.name.FullMatch(verb)) {
        problems.push_back(Sprintf("%s declares %s.%s, which is not a usable verb", m.Module, s.Name, verb));
      }
    };
    // A bad verb listed in both accepts and emits is reported once for each.
    std::ranges::for_each(s.Accepts, checkVerb);
    std::ranges::for_each(s.Emits, checkVerb);
    for (const Verb& verb : s.Serves) checkVerb(verb.Name);
    append(trafficProblems(m, s));
    append(declaredSeatPathProblems(m, s));
    append(declaredSeatNeedsProblems(m, s));
  }
  // Only the form of a used name is checked, not whether such a seat exists.
  for (const std::string& u : m.Uses) {
    if (!v.name.FullMatch(u)) {
      problems.push_back(Sprintf("%s uses %q, which is not a usable seat name", m.Module, u));
    }
  }
  return problems;
}

Texts trafficProblems(const Manifest& m, const SeatDeclaration& s) {
  Texts problems;
  const Vocabulary& v = vocabulary();
  // The rules in this function are independent and none returns early: a kinded intake naming the
  // unaccepted verb ask by its caller draws both the kinded sentence and the unknown-verb one.
  if (s.Kinded && !v.KindedBenches.contains(s.Name)) {
    problems.push_back(
        Sprintf("%s declares %s as a kinded bench; only channel and intake are kinded, and another is a decision, "
                "recorded (dalme/hq ADR 0234)",
                m.Module, s.Name));
  }
  if (s.Kinded && !s.ByCaller.empty()) {
    problems.push_back(
        Sprintf("%s declares %s kinded and names verbs by their caller; a kinded bench's subjects carry the kind",
                m.Module, s.Name));
  }
  // Looked up in a set, so a long list of by-caller names against long lists
  // of traffic stays linear.
  std::set<std::string_view> traffic;
  if (!s.ByCaller.empty()) {
    traffic.insert(s.Accepts.begin(), s.Accepts.end());
    traffic.insert(s.Emits.begin(), s.Emits.end());
  }
  for (const std::string& verb : s.ByCaller) {
    if (!traffic.contains(verb)) {
      problems.push_back(
          Sprintf("%s names %s.%s by its caller, which the seat neither accepts nor emits", m.Module, s.Name, verb));
    }
  }
  for (const std::string& proof : s.Proofs) {
    // The dot is tested apart from the name pattern, so a proof like a.b is refused whatever the
    // pattern allows.
    if (!v.name.FullMatch(proof) || proof.find('.') != std::string::npos) {
      problems.push_back(Sprintf("%s declares the proof %s.%s, which is not a usable verb", m.Module, s.Name, proof));
    }
  }
  if (!s.Proofs.empty() && !s.Kinded) {
    problems.push_back(Sprintf("%s declares proofs on %s, which is not kinded; a proof is asked by a holder of a kind",
                               m.Module, s.Name));
  }
  std::set<std::string_view> states;
  if (!s.Records.empty()) {
    for (const StateDeclaration& st : m.State) states.insert(st.Name);
  }
  for (const std::string& record : s.Records) {
    if (!states.contains(record)) {
      problems.push_back(
          Sprintf("%s says %s's users read its records %q, which it keeps no state of", m.Module, s.Name, record));
    }
  }
  return problems;
}

Texts declaredSeatNeedsProblems(const Manifest& m, const SeatDeclaration& s) {
  Texts problems;
  if (s.Needs.empty()) return problems;
  // A seat at another scope is still tested for needing itself: bench at vorl needing other and
  // bench draws two sentences.
  if (s.At() != "node") {
    problems.push_back(
        Sprintf("%s declares %s needing %s, and only a node seat needs another held beside it (dalme/hq ADR 0378 §8)",
                m.Module, s.Name, joinTexts(s.Needs, ", ")));
  }
  for (const std::string& need : s.Needs) {
    if (need == s.Name) {
      problems.push_back(Sprintf("%s declares %s needing itself (dalme/hq ADR 0378 §8)", m.Module, s.Name));
    }
  }
  return problems;
}

// ---- the account and the holders -------------------------------------------------

Texts RunsAsProblems(const Manifest& m) {
  Texts problems;
  const std::string& account = m.RunsAs;
  // No runs-as means no account of its own, so none of the account rules apply.
  if (account.empty()) return problems;
  if (!vocabulary().accountName.FullMatch(account)) {
    problems.push_back(Sprintf("%s runs as %q, which is not an account name of the module's own", m.Module, account));
    // Stops here because the sentences below would all be about a name that cannot be an account.
    return problems;
  }
  // root fits the account pattern and the checks go on, so a manifest with nothing but runs-as
  // root draws four sentences.
  if (account == "root") {
    problems.push_back(
        Sprintf("%s runs as root; a module of its own account runs as an account it makes, never root", m.Module));
  }
  if (std::ranges::none_of(m.Resources, [&](const Values& r) { return makesAccount(r, account); })) {
    problems.push_back(
        Sprintf("%s runs as %s, which it does not make: a user resource named %s", m.Module, account, account));
  }
  // The key must be exactly "broker"; an entry such as "broker-*" does not satisfy it.
  if (!m.OwnSecrets.Entries.contains("broker")) {
    problems.push_back(
        Sprintf("%s runs as its own account and declares no own secret broker: its runtime reaches the bus on an "
                "account of its own",
                m.Module));
  }
  // An unset owner is empty and so differs from the account, which makes naming the owner
  // compulsory.
  if (m.SecretsOwner != account) {
    problems.push_back(Sprintf("%s runs as %s, and its secrets belong to %q: they are the account's own", m.Module,
                               account, m.SecretsOwner));
  }
  return problems;
}

Texts ReadsHolderProblems(const Manifest& m) {
  if (!m.ClaimsSeat(kReads)) return {};
  // Without an account there is no user resource to look for, so this sentence stands alone.
  if (m.RunsAs.empty()) {
    return {Sprintf(
        "%s claims %s and must run as an account of its own (runs-as): its reads are bounded by that account's file "
        "modes, and the machine's runtime runs as the operator's account (dalme/hq ADR 0310 §3)",
        m.Module, kReads)};
  }
  for (const Values& r : m.Resources) {
    if (!makesAccount(r, m.RunsAs)) continue;
    auto groups = r.find("groups");
    // Absent groups let the search continue, since a later resource may make the same account with
    // groups. The first one that has them ends it, giving at most one sentence.
    if (groups == r.end()) continue;
    const json::Any& value = groups->second;
    // Only an empty array counts as no groups; a null is not an array and is reported, printed as
    // <nil>.
    if (value.Kind() == json::Kind::Array && value.Items().empty()) continue;
    return {Sprintf(
        "%s claims %s, and its account %s is put in groups %v: the account that reads is in no group beside its own "
        "(dalme/hq ADR 0310 §3)",
        m.Module, kReads, m.RunsAs, value)};
  }
  return {};
}

Texts FilesHolderProblems(const Manifest& m) {
  // The reverse of the rule for reads, which demands an account: a module claiming both seats
  // draws a sentence from one check or the other, whatever its runs-as.
  if (!m.ClaimsSeat(kFiles) || m.RunsAs.empty()) return {};
  return {
      Sprintf("%s claims %s and declares runs-as %q: its holder runs as the tool runner's account, the node's operator "
              "account (dalme/hq ADR 0394 §2)",
              m.Module, kFiles, m.RunsAs)};
}

}  // namespace vorl::sdk::catalogue
