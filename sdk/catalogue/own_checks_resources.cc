/*
 * Checks one parsed manifest for mistakes in its resources, secrets, certificate, grants and
 * accesses. Each public function reads the manifest, appends one readable text per mistake to the
 * caller's list and returns nothing, so an unchanged list means that check found no mistake. They
 * never clear the list or change the manifest and share no working state, so they can run in any
 * order. Container and secret checks loop over entries and pass each to a helper in the unnamed
 * namespace, which adds the results of further rule functions. Name patterns come from the common
 * vocabulary, and names offered or required are looked up in sorted lists.
 */
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/checks/families.h"
#include "sdk/catalogue/document/offers.h"
#include "sdk/catalogue/document/requirements.h"
#include "sdk/catalogue/document/resources.h"
#include "sdk/catalogue/machine/directories.h"
#include "sdk/catalogue/own_checks.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

using platform::fmt::Sprintf;
using platform::fmt::TrimSpace;

namespace {

// Whether a sorted list (Offers, Wants) holds the name, found by halving so
// that a long map checked against a long list stays cheap.
bool inSorted(const Texts& sorted, std::string_view name) {
  // The list must be in plain byte order; on an unsorted one the halving can miss a name that is
  // there and raise a false problem. std::less<> compares strings with the view directly, so no
  // temporary string is built.
  return std::binary_search(sorted.begin(), sorted.end(), name, std::less<>());
}

// Takes the wide integer as the manifest gave it, so 65536 or a negative number is compared as
// written and not wrapped into range first. Both ends, 1 and 65535, are ports.
bool isPort(int64_t port) { return port >= 1 && port <= 65535; }

// Judges one entry of a replaces list and adds at most one text, the first that applies. With
// "web" still declared, the list "web", "other.web", "", 5, "old" gives four texts, and only "old"
// passes: an id that is gone from the manifest is what belongs here.
void replacedItemProblems(const Manifest& m, const std::string& id, const json::Any& item,
                          const std::unordered_set<std::string_view>& ids, Texts& out) {
  // The kind is tested first because the text may only be read from a string value.
  if (item.Kind() != json::Kind::String || TrimSpace(item.AsString()).empty()) {
    out.push_back(Sprintf("%s: %v replaces %v, which is not an id", m.Module, id, item));
    return;
  }
  const std::string& replaced = item.AsString();
  // The dot is tested before the lookup, so a dotted id gets this text even when the module
  // declares a resource by that very id.
  if (replaced.find('.') != std::string::npos) {
    out.push_back(
        Sprintf("%s: %v replaces %q; a process replaces only a resource of its own module, named by its own id",
                m.Module, id, replaced));
  } else if (ids.contains(replaced)) {
    out.push_back(Sprintf("%s: %v replaces %q, which this module still declares", m.Module, id, replaced));
  }
}

// runOnce and scheduled carry what was learnt from one field into the rules that combine fields,
// so both must be settled before the later steps use them.
void oneContainerProblems(const Manifest& m, const Values& r, Texts& out) {
  const std::string id = resourceID(r);
  bool runOnce = false;
  if (const json::Any* v = memberOf(r, "run-once")) {
    if (v->Kind() == json::Kind::Bool) {
      // Only a real true sets the flag. A value such as "yes" gets the type text and leaves it
      // false, so the same mistake does not also raise the clash with schedule below.
      runOnce = v->AsBool();
    } else {
      out.push_back(Sprintf("%s declares run-once on %v as a %T; run-once is true or false", m.Module, id, *v));
    }
  }
  bool scheduled = false;
  if (const json::Any* v = memberOf(r, "schedule")) {
    if (v->Kind() == json::Kind::String) {
      const std::string& schedule = v->AsString();
      // Any non-empty text counts as scheduled, even one that is not a valid cron; the
      // while-stopped rules ask whether a schedule was meant.
      scheduled = !schedule.empty();
      if (Status valid = validateCron(schedule); !valid) {
        out.push_back(Sprintf("%s declares schedule %q on %v, which is not a valid cron: %v", m.Module, schedule, id,
                              valid.error().Text()));
      }
      // Independent of the cron check above, so a container that runs once with a malformed
      // schedule is told about both.
      if (runOnce) {
        out.push_back(
            Sprintf("%s declares %v as both run-once and schedule; a container runs once and gates, or on a "
                    "cadence, or stays up — never two (dalme/hq ADR 0053)",
                    m.Module, id));
      }
    } else {
      out.push_back(
          Sprintf("%s declares schedule on %v as a %T; a schedule is a five-field cron string", m.Module, id, *v));
    }
  }
  Texts stopped = whileStoppedProblems(m, r, scheduled);
  out.insert(out.end(), std::make_move_iterator(stopped.begin()), std::make_move_iterator(stopped.end()));
}

// Expects a name that IsFamily has accepted. The rules do not stop at the first failure, so one
// family can give a text for its prefix, its issuer, its path and each clashing member.
void familyProblems(const Manifest& m, const std::string& name, const OwnSecret& s, Texts& out) {
  const Vocabulary& v = vocabulary();
  // Cuts the two characters of the "-*" ending before matching, so "db-*" is judged as "db".
  if (!v.memberRest.FullMatch(std::string_view(name).substr(0, name.size() - 2))) {
    out.push_back(Sprintf("%s declares the secret family %q, whose prefix is not a name", m.Module, name));
  }
  if (s.IssuedBy != "outside") {
    out.push_back(
        Sprintf("%s declares the secret family %q without \"issued-by\": %q; the vorl never makes a member of "
                "a family, so only a party outside the vorl can fill one (dalme/hq ADR 0283)",
                m.Module, name, "outside"));
  }
  if (std::count(s.Path.begin(), s.Path.end(), '*') != 1) {
    out.push_back(
        Sprintf("%s keeps the secret family %q at %q, which does not hold exactly one *: each member lands "
                "where the * is replaced by its name (dalme/hq ADR 0283)",
                m.Module, name, s.Path));
  }
  const std::string_view prefix = FamilyPrefix(name);
  // Members of the family sort right behind its prefix.
  for (auto it = m.OwnSecrets.Entries.lower_bound(prefix); it != m.OwnSecrets.Entries.end(); ++it) {
    const std::string& other = it->first;
    // The first name without the prefix ends the run; no later one can have it.
    if (!std::string_view(other).starts_with(prefix)) break;
    // The family's own entry starts with its prefix too, and so may a narrower family; neither is
    // a member.
    if (IsFamily(other)) continue;
    // A shared prefix is not enough, the rest has to be a usable member name. An own secret named
    // "db-" beside "db-*" leaves nothing after the prefix and is not reported.
    if (!v.memberRest.FullMatch(std::string_view(other).substr(prefix.size()))) continue;
    out.push_back(Sprintf("%s declares the secret %q, which is also a member of its family %q — a name names one",
                          m.Module, other, name));
  }
}

// Runs all rules for one own secret without an early return, so a secret at "s" that is taken
// "later" gives two texts.
void oneSecretProblems(const Manifest& m, const std::string& name, const OwnSecret& s, Texts& out) {
  const bool family = IsFamily(name);
  if (family) {
    familyProblems(m, name, s, out);
  } else if (name.find('*') != std::string::npos) {
    out.push_back(
        Sprintf("%s declares the secret %q: a * only ends a family's name, as \"<prefix>-*\"", m.Module, name));
  }
  if (!placedOrAbsolute(s.Path)) {
    out.push_back(
        Sprintf("%s needs %q at %q, which is neither an absolute path nor a placed one", m.Module, name, s.Path));
  }
  if (name.empty()) out.push_back(m.Module + " needs a secret with no name");
  // Leaving "taken" out is accepted here; whether an offer needs it is for the offer's credential
  // rules.
  if (!s.Taken.empty() && s.Taken != "at-start" && s.Taken != "applied") {
    out.push_back(
        Sprintf("%s says its secret %q is taken %q; a secret is taken %q (read when the module starts) or %q "
                "(applied by the module's own code to a backend that takes it once)",
                m.Module, name, s.Taken, "at-start", "applied"));
  }
  // An empty issuer passes for a plain secret. A family with an issuer like "vendor" gets this
  // text in addition to the one from familyProblems, while a family with no issuer gets only that
  // one.
  if (!s.IssuedBy.empty() && s.IssuedBy != "outside") {
    out.push_back(
        Sprintf("%s says its secret %q is issued by %q; a secret says %q when a party outside the vorl issues "
                "it — a vendor's key, a bot's token, a licence — and says nothing when the vorl may make it "
                "(dalme/hq ADR 0228)",
                m.Module, name, s.IssuedBy, "outside"));
  }
  // The family flag goes along because prompts are judged with the knowledge of whether the name
  // stands for one secret or many.
  Texts prompt = ownSecretPromptProblems(m, name, s.Prompt, family);
  out.insert(out.end(), std::make_move_iterator(prompt.begin()), std::make_move_iterator(prompt.end()));
  Texts owner = ownSecretOwnerProblems(m, name, s.Owner);
  out.insert(out.end(), std::make_move_iterator(owner.begin()), std::make_move_iterator(owner.end()));
}

}  // namespace

// Guarded ports and the certificate are independent; the early return for a module without a
// certificate must stay behind the port loop.
void guardAndCertificateProblems(const Manifest& m, Texts& out) {
  for (int64_t port : m.Guards) {
    if (!isPort(port)) out.push_back(Sprintf("%s guards port %d, which is not a port", m.Module, port));
  }
  if (!m.Certificate) return;
  const Certificate& c = *m.Certificate;
  // The target is mandatory once a certificate is declared, since an empty text does not start
  // with a slash. The authority below may be left empty. A placed path such as "${dir:data}/c"
  // fails here, as only a leading slash is accepted.
  if (!c.Into.starts_with('/')) {
    out.push_back(Sprintf("%s wants its certificate at %q, which is not an absolute path", m.Module, c.Into));
  }
  if (!c.Authority.empty() && !c.Authority.starts_with('/')) {
    out.push_back(Sprintf("%s wants the authority at %q, which is not an absolute path", m.Module, c.Authority));
  }
}

void actionProblems(const Manifest& m, Texts& out) {
  for (const Values& r : m.Resources) {
    // Only a type that is the text "action" counts; a list holding that word does not match.
    if (!isKind(r, "action")) continue;
    out.push_back(
        Sprintf("%s declares %v, which is an action, and a module may not: the link may not carry a command "
                "to run (dalme/hq ADR 0005). A module that needs something done ships a program that reads "
                "what the vorl delivered and reconciles",
                m.Module, resourceID(r)));
  }
}

// Works in two passes: it first collects the ids of all resources, then judges each replaces field
// against them. The collection has to be complete first, because a process may replace an id that
// is declared further down.
void replacingProblems(const Manifest& m, Texts& out) {
  // Skips building the id set when no resource has the field. Presence is what counts, so a null
  // value still leads on to the checks.
  const bool anyReplaces =
      std::any_of(m.Resources.begin(), m.Resources.end(), [](const Values& r) { return r.contains("replaces"); });
  if (!anyReplaces) return;
  // Every resource's id as printed: a text id prints as itself, so only the
  // others need a printed copy.
  std::unordered_set<std::string_view> ids;
  ids.reserve(m.Resources.size());
  std::vector<std::string> printed;
  printed.reserve(m.Resources.size());
  for (const Values& r : m.Resources) {
    const json::Any* id = memberOf(r, "id");
    if (id != nullptr && id->Kind() == json::Kind::String) {
      // Stores a view of the text inside the manifest, which must stay unchanged while the set is
      // in use.
      ids.insert(id->AsString());
    } else {
      printed.push_back(resourceID(r));
    }
  }
  // These views are taken only now that the vector has stopped growing. A reallocation would move
  // the strings, and a short one may keep its characters inside the object, leaving its view
  // dangling.
  ids.insert(printed.begin(), printed.end());
  for (const Values& r : m.Resources) {
    const json::Any* replaces = memberOf(r, "replaces");
    if (replaces == nullptr) continue;
    const std::string id = resourceID(r);
    // On a resource that is not a process the list itself is not examined, so it gets this one
    // text whatever the field holds.
    if (!isKind(r, "process")) {
      out.push_back(Sprintf("%s: %v says what it replaces, and only a process does", m.Module, id));
      continue;
    }
    const json::Any* runOnce = memberOf(r, "run-once");
    const json::Any* schedule = memberOf(r, "schedule");
    // The two fields are read differently: run-once counts only as a real true, schedule counts
    // with any value but null. No continue follows, so a process with run-once true and replaces
    // "old" gets this text and the one about the list.
    if ((runOnce != nullptr && runOnce->Kind() == json::Kind::Bool && runOnce->AsBool()) ||
        (schedule != nullptr && !schedule->IsNull())) {
      out.push_back(
          Sprintf("%s: %v replaces something and runs once or on a schedule — only a process that stays up is "
                  "there a moment later to hand over to",
                  m.Module, id));
    }
    if (!replaces->IsArray()) {
      out.push_back(Sprintf("%s: %v replaces %v; replaces is a list of the ids this module no longer declares",
                            m.Module, id, *replaces));
      continue;
    }
    for (const json::Any& item : replaces->Items()) replacedItemProblems(m, id, item, ids, out);
  }
}

void preparationProblems(const Manifest& m, Texts& out) {
  // The target is looked up only for a module that says it prepares its state; an empty answer
  // means nothing can run the preparation.
  if (!m.Prepares || !preparationTarget(m).empty()) return;
  out.push_back(
      Sprintf("%s says it prepares its state, and declares no container or process running an artifact it "
              "built — the preparation is this module's own program, so there has to be one for the vorl to "
              "run it in",
              m.Module));
}

void containerProblems(const Manifest& m, Texts& out) {
  for (const Values& r : m.Resources) {
    // Only containers are judged, so a process with "run-once": "yes" raises nothing here.
    if (isKind(r, "container")) oneContainerProblems(m, r, out);
  }
}

void ownSecretProblems(const Manifest& m, Texts& out) {
  for (const auto& [name, secret] : m.OwnSecrets.Entries) oneSecretProblems(m, name, secret, out);
}

// Walks the requirements that have credential files and checks each file's path and local name
// against other requirements, own secrets and required names. The presence of both forms, a single
// file and several, is looked up once per requirement and used again after its files have been
// walked.
void secretFileProblems(const Manifest& m, Texts& out) {
  const Texts requirements = SecretRequirements(m);
  if (requirements.empty()) return;
  const Texts wants = Wants(m);
  // Local name to the requirement that last kept a file under it.
  std::map<std::string, std::string, std::less<>> lastUser;
  for (const std::string& requirement : requirements) {
    const auto many = m.SecretsMany.find(requirement);
    const auto one = m.Secrets.find(requirement);
    if (many != m.SecretsMany.end() && one != m.Secrets.end()) {
      out.push_back(Sprintf("%s keeps the credential for %q both as one file and as several", m.Module, requirement));
    }
    for (const SecretFile& file : SecretFiles(m, requirement)) {
      // A file without a local name goes by its requirement's name in the message.
      const std::string& local = file.Local.empty() ? requirement : file.Local;
      if (!placedOrAbsolute(file.Path)) {
        out.push_back(
            Sprintf("%s keeps the credential for %q at %q, which is neither an absolute path nor a placed one",
                    m.Module, local, file.Path));
      }
      // The checks below are about a name chosen for the file, so a file that goes by its
      // requirement's name is done.
      if (file.Local.empty()) continue;
      if (!vocabulary().name.FullMatch(file.Local)) {
        out.push_back(Sprintf("%s keeps a credential for %q under %q, which is not a usable name", m.Module,
                              requirement, file.Local));
      }
      // Inserts only on first use of the local name; otherwise it leaves the entry alone and hands
      // back the earlier user for comparison.
      auto [user, fresh] = lastUser.try_emplace(file.Local, requirement);
      if (!fresh) {
        if (user->second != requirement) {
          out.push_back(Sprintf("%s keeps credentials for %q and %q both under %q — a local name names one", m.Module,
                                user->second, requirement, file.Local));
        }
        // Remembers the latest user, so clashes are reported in neighbouring pairs: if a, b and c
        // in turn all use "key", the texts name a with b and then b with c, not a with c.
        user->second = requirement;
      }
      if (m.OwnSecrets.Entries.contains(file.Local)) {
        out.push_back(Sprintf("%s keeps a credential for %q under %q, which is also one of its own secrets", m.Module,
                              requirement, file.Local));
      }
      // Covers each occurrence of the name in the sorted list, so a name required twice gives two
      // texts.
      const auto [first, last] = std::equal_range(wants.begin(), wants.end(), file.Local, std::less<>());
      for (auto it = first; it != last; ++it) {
        out.push_back(Sprintf("%s keeps a credential for %q under %q, which is also something it requires", m.Module,
                              requirement, file.Local));
      }
    }
    // Speaks up only when there is no single file to fall back on; if there is one, the text about
    // keeping both forms has already been raised.
    if (many != m.SecretsMany.end() && many->second.empty() && (one == m.Secrets.end() || one->second.empty())) {
      out.push_back(Sprintf("%s keeps the credential for %q as several files and names none", m.Module, requirement));
    }
    if (!inSorted(wants, requirement)) {
      out.push_back(Sprintf("%s wants the credential for %q and does not require it", m.Module, requirement));
    }
  }
}

void grantsAndReceivesProblems(const Manifest& m, Texts& out) {
  // The offers are worked out only if a loop below will look something up. With both maps empty,
  // the empty list is not consulted.
  const Texts offers = (m.Grants.empty() && m.Receives.empty()) ? Texts{} : Offers(m);
  for (const auto& [provision, path] : m.Grants) {
    if (!placedOrAbsolute(path)) {
      out.push_back(Sprintf("%s grants %q into %q, which is neither an absolute path nor a placed one", m.Module,
                            provision, path));
    }
    if (!inSorted(offers, provision)) {
      out.push_back(Sprintf("%s grants %q to its consumers and does not provide it", m.Module, provision));
    }
  }
  // An empty value means the module does not keep them. Unlike grants and receives, a placed path
  // is not accepted here.
  if (!m.Keeps.empty() && !m.Keeps.starts_with('/')) {
    out.push_back(
        Sprintf("%s keeps the operator-sealed secrets at %q, which is not an absolute path", m.Module, m.Keeps));
  }
  for (const auto& [provision, path] : m.Receives) {
    // The name, path and offer rules do not exclude each other; one entry such as "Q" at "r" that
    // is not provided gives three texts.
    if (!vocabulary().name.FullMatch(provision)) {
      out.push_back(Sprintf("%q is not a usable name to receive", provision));
    }
    if (!placedOrAbsolute(path)) {
      out.push_back(Sprintf("%s receives %q at %q, which is neither an absolute path nor a placed one", m.Module,
                            provision, path));
    }
    if (!inSorted(offers, provision)) {
      out.push_back(Sprintf("%s receives contributions to %q and does not provide it", m.Module, provision));
    }
  }
}

// Either an id or a path is enough, and each is judged only if given, so an access with a good id
// and a bad path is reported for the path alone.
void accessProblems(const Manifest& m, Texts& out) {
  for (const Access& a : m.Accesses) {
    if (a.ID.empty() && a.Path.empty()) {
      out.push_back(Sprintf("%s declares an access with neither an id nor a path — an id, which the assignment places",
                            m.Module));
    }
    // An access id has the shape of the id inside an access reference.
    if (!a.ID.empty() && !vocabulary().memberRest.FullMatch(a.ID)) {
      out.push_back(Sprintf("%s accesses %q; an access id is lowercase letters, digits and dashes", m.Module, a.ID));
    }
    if (!a.Path.empty() && !a.Path.starts_with('/')) {
      out.push_back(Sprintf("%s accesses %q, which is not an absolute path", m.Module, a.Path));
    }
    const std::string_view mode = a.At();
    // Judges the effective mode from At(), so an access that states no mode passes.
    if (mode != "read" && mode != "read-write") {
      out.push_back(
          Sprintf("%s accesses %q at mode %q; an access is %q or %q", m.Module, a.Path, mode, "read", "read-write"));
    }
  }
}

// Positions count from 0 over all resources, good ones included, because a resource without an id
// can only be named by its place.
void resourceIdProblems(const Manifest& m, Texts& out) {
  size_t at = 0;
  for (const Values& r : m.Resources) {
    const std::string_view id = textOf(r, "id");
    // An id that is not text reads as empty, so "id": 5 in third place is reported as resource 2
    // having none.
    if (id.empty()) out.push_back(Sprintf("resource %d has no id", at));
    const json::Any* type = memberOf(r, "type");
    if (type == nullptr || type->Kind() != json::Kind::String) {
      out.push_back(Sprintf("resource %q has no type", id));
    }
    // Has to be reached for each resource; a continue added above it would shift the later
    // positions.
    ++at;
  }
}

}  // namespace vorl::sdk::catalogue
