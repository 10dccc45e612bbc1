/*
 * Walks the name-bearing parts of a manifest, from the module's own name to its listens, and turns
 * each broken rule into a sentence that quotes the offending value. The public checks take the
 * manifest as read-only and pass nothing to one another but the growing problem list. Offers and
 * listens are handed entry by entry to the helpers in the unnamed namespace, which hold the finer
 * rules. Names are judged by the shared vocabulary, and whether something is offered or required
 * is looked up in the sorted lists that Offers and Wants build.
 */
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/document/events_logs.h"
#include "sdk/catalogue/document/offers.h"
#include "sdk/catalogue/document/requirements.h"
#include "sdk/catalogue/machine/directories.h"
#include "sdk/catalogue/own_checks.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

using platform::fmt::Sprintf;
using platform::fmt::TrimSpace;

namespace {

// Compared as an exact, case-sensitive string, so a name that merely contains it, such as
// "amqp-proxy", passes the bus checks.
constexpr std::string_view kBusProtocol = "amqp";
constexpr std::string_view kBusSeat = "vorl-broker";
constexpr std::string_view kArtifactStore = "artifact-store";
// The shortest consumer identity the vorl makes.
constexpr int64_t kShortestIdentity = 8;

// The pattern must cover the whole name: a good beginning followed by a bad character is refused.
bool usable(std::string_view name) { return vocabulary().name.FullMatch(name); }

// Whether a sorted list (Offers, Wants) holds the name, found by halving so
// that a long map checked against a long list stays cheap.
bool inSorted(const Texts& sorted, std::string_view name) {
  // The list must be in the same bytewise order the search compares by, or present names could be
  // missed. The transparent std::less<> compares the view with the strings directly, without
  // building a temporary string.
  return std::binary_search(sorted.begin(), sorted.end(), name, std::less<>());
}

// Text made only of white space counts as missing, so " " does not satisfy a field that must say
// something.
bool blank(std::string_view s) { return TrimSpace(s).empty(); }

// Whether the build makes a bundle; a manifest without a build ships none.
bool shipsABundle(const Manifest& m) {
  // Must come before the artifacts are read, since Build may be absent.
  if (!m.Build) return false;
  return std::any_of(m.Build->Artifacts.begin(), m.Build->Artifacts.end(),
                     [](const Artifact& a) { return a.Kind == "bundle"; });
}

// The two rules are independent, so an identity that lacks its keeper and has a bad bound raises
// two sentences.
void identityProblems(const Manifest& m, const Offer& o, Texts& out) {
  // An identity stated as none has no keeper and no bound to judge.
  if (!o.Identity || o.Identity->None) return;
  const OfferIdentity& id = *o.Identity;
  if (blank(id.In)) {
    out.push_back(
        Sprintf("%s bounds the identities of %s's consumers without saying what keeps them: `in`", m.Module, o.Name));
  }
  // Zero passes here as a bound of no stated length. With the shortest identity at 8, the values 1
  // to 7 and anything negative are refused, and 8 is the smallest positive bound accepted.
  if (id.Max < 0 || (id.Max >= 1 && id.Max < kShortestIdentity)) {
    out.push_back(
        Sprintf("%s bounds %s's consumers' identities at %d characters, and the shortest the vorl makes is %d",
                m.Module, o.Name, id.Max, kShortestIdentity));
  }
}

// At most one problem: the first of the credential's rules that applies.
void credentialProblems(const Manifest& m, const Offer& o, Texts& out) {
  // The issuer is decided first, and each issuer's branch returns, so the own-secret rules at the
  // end see only credentials with neither an issuer nor a tool.
  if (!o.Credential) return;
  const OfferCredential& c = *o.Credential;
  if (c.IssuedBy == "outside") {
    // The own secret is tested before the tool, so an offer that names both is told only about the
    // secret.
    if (!c.Own.empty()) {
      out.push_back(
          Sprintf("%s provides %q with a credential issued outside the vorl and names its own secret %q too; a "
                  "person gives the value with `secret accept`, so the offer names no own secret (ADR 0337)",
                  m.Module, o.Name, c.Own));
    } else if (!c.Tool.empty()) {
      out.push_back(
          Sprintf("%s provides %q with a credential issued outside the vorl and names the tool %q; only a "
                  "person gives it, so the offer names no tool (ADR 0337)",
                  m.Module, o.Name, c.Tool));
    }
    // Returns even when nothing was wrong; falling through would report "outside" as an unknown
    // issuer.
    return;
  }
  if (c.IssuedBy == "software") {
    if (!c.Own.empty()) {
      out.push_back(
          Sprintf("%s provides %q with a credential its software issues and names its own secret %q too; the "
                  "software's value is the one, so the offer names no own secret (ADR 0305)",
                  m.Module, o.Name, c.Own));
    } else if (blank(c.Tool)) {
      // Reached only without an own secret. A tool name of spaces counts as none.
      out.push_back(
          Sprintf("%s provides %q with a credential its software issues and names no tool that answers it: "
                  "\"tool\": \"<its tool>\" (ADR 0305)",
                  m.Module, o.Name));
    }
    return;
  }
  // A tool without an issuer lands here too: a tool "mint" with no issuer is reported as issued by
  // "".
  if (!c.IssuedBy.empty() || !c.Tool.empty()) {
    out.push_back(
        Sprintf("%s provides %q with a credential issued by %q; the issuers an offer may name are %q and %q "
                "(ADR 0305, ADR 0337)",
                m.Module, o.Name, c.IssuedBy, "software", "outside"));
    return;
  }
  if (c.Own.empty()) {
    out.push_back(Sprintf("%s provides %q with a credential that names no own secret", m.Module, o.Name));
    return;
  }
  // The name must match a declared secret exactly; only a secret that is found can then be asked
  // how it is taken.
  auto secret = m.OwnSecrets.Entries.find(c.Own);
  if (secret == m.OwnSecrets.Entries.end()) {
    out.push_back(Sprintf("%s provides %q with its own secret %q as the credential, and declares no such secret",
                          m.Module, o.Name, c.Own));
  } else if (secret->second.Taken.empty()) {
    out.push_back(
        Sprintf("%s provides %q with its own secret %q as the credential every consumer receives, so the "
                "secret must say how the module takes it: \"taken\": \"at-start\" or \"applied\" (ADR 0158)",
                m.Module, o.Name, c.Own));
  }
}

// None of these tests stops the next, so the sentences for one offer stay together and follow the
// order below.
void oneOfferProblems(const Manifest& m, const Offer& o, Texts& out) {
  if (!usable(o.Name)) out.push_back(Sprintf("%q is not a usable name to provide", o.Name));
  identityProblems(m, o, out);
  credentialProblems(m, o, out);
  // The table is keyed by the generic name, and its value is the text that the sentence ends with
  // to suggest engines.
  const WordMap& generic = vocabulary().engineGeneric;
  if (auto engines = generic.find(o.Name); engines != generic.end()) {
    out.push_back(
        Sprintf("%s provides %q, which hides which engine it is: a requirement for %q would match any of "
                "them and fail on the first query. Name the engine — %s",
                m.Module, o.Name, o.Name, engines->second));
  }
  const std::string_view scope = o.At();
  if (scope != "node" && scope != "vorl") {
    out.push_back(
        Sprintf("%s provides %q at scope %q; a provision is %q or %q", m.Module, o.Name, scope, "node", "vorl"));
  }
  // Judged apart from the scope rule above: reach "machine" at scope "vorl" raises one sentence
  // here, while at scope "site" it raises this one and the one above.
  if (o.Reach == "machine") {
    if (scope != "node") {
      out.push_back(
          Sprintf("%s provides %q at scope %q with the machine's reach; a provision usable only on its own "
                  "machine is node-scoped (dalme/hq ADR 0208)",
                  m.Module, o.Name, scope));
    }
  } else if (!o.Reach.empty()) {
    out.push_back(Sprintf("%s provides %q with reach %q; a provision's reach is %q or nothing", m.Module, o.Name,
                          o.Reach, "machine"));
  }
  // Offers adds the module's own name by itself, so listing it here would make it appear there
  // twice.
  if (o.Name == m.Module) out.push_back(Sprintf("%s provides its own name already; listing it says nothing", m.Module));
}

// The two checks shared by both forms of contributions to one requirement.
void contributedTo(const Manifest& m, const std::string& requirement, bool empty, Texts& out) {
  if (!usable(requirement)) out.push_back(Sprintf("%q is not a usable name to contribute to", requirement));
  if (empty) {
    out.push_back(Sprintf("%s contributes nothing to %q; if it only needs one, require it", m.Module, requirement));
  }
}

void listenProblems(const Manifest& m, const Listening& l, Texts& out) {
  // Both ends of 1 to 65535 are accepted; 0 is refused, so a listen must state a real port.
  if (l.Port < 1 || l.Port > 65535) {
    out.push_back(Sprintf("%s listens on port %d, which is not a port", m.Module, l.Port));
  }
  // An absent origin gets its own sentence, so that the other one always has a value to quote.
  if (l.From.empty()) {
    out.push_back(Sprintf("%s listens on %d and does not say from where; it is %q, %q, %q or %q", m.Module, l.Port,
                          "vorl", "anywhere", "machine", "local-network"));
  } else if (l.From != "vorl" && l.From != "machine" && l.From != "anywhere" && l.From != "local-network") {
    out.push_back(Sprintf("%s listens on %d from %q; it is %q, %q, %q or %q", m.Module, l.Port, l.From, "vorl",
                          "anywhere", "machine", "local-network"));
  }
  const std::string_view protocol = l.At();
  if (protocol != "tcp" && protocol != "udp") {
    out.push_back(Sprintf("%s listens on %d over %q, which is tcp or udp", m.Module, l.Port, protocol));
  }
}

}  // namespace

void moduleNameProblems(const Manifest& m, Texts& out) {
  if (!usable(m.Module)) {
    out.push_back(Sprintf("%q is not a usable module name: lower-case letters, digits, dashes and dots", m.Module));
  }
  // An empty slug is allowed and means none was stated, whereas the module name above is tested
  // even when empty.
  if (!m.Slug.empty() && !usable(m.Slug)) {
    out.push_back(Sprintf("%q is not a usable slug: lower-case letters, digits, dashes and dots", m.Slug));
  }
}

void busOfferProblems(const Manifest& m, Texts& out) {
  // A name listed twice is reported twice, as the loop does not stop at the first match.
  for (const Offer& o : m.Provides) {
    if (o.Name != kBusProtocol) continue;
    out.push_back(
        Sprintf("%s provides %q, which is not a provision: the vorl's bus is whatever holds vorl-broker, and a "
                "module provides vorl-bus to be it (dalme/hq ADR 0131)",
                m.Module, o.Name));
  }
}

void busAccountProblems(const Manifest& m, Texts& out) {
  // Both conditions must hold: an own secret called "broker" and a claim on the seat. With just
  // one of them the module is not held to this rule.
  if (!m.OwnSecrets.Entries.contains("broker") || !m.ClaimsSeat(kBusSeat)) return;
  std::string declared;
  // Gathers the offending parts into one list, so a module that consumes and logs gets a single
  // sentence naming "consumes, logs".
  auto add = [&declared](std::string_view what) {
    if (!declared.empty()) declared += ", ";
    declared += what;
  };
  // Emits count only when the build makes no bundle; for a module that ships one, EmitsAll is not
  // even called.
  if (!shipsABundle(m) && !EmitsAll(m).empty()) add("emits");
  if (!m.Consumes.empty()) add("consumes");
  if (!m.Uses.empty()) add("uses");
  if (!m.Invokes.empty()) add("invokes");
  if (!m.State.empty()) add("state");
  if (!m.Logs.empty()) add("logs");
  if (!m.Reads.empty()) add("reads");
  if (!m.Streams.empty()) add("streams");
  if (declared.empty()) return;
  out.push_back(
      Sprintf("%s holds %s and declares a bus account, which is granted the bus's snapshot API and nothing "
              "else (dalme/hq ADR 0235); its %s would be granted nothing",
              m.Module, kBusSeat, declared));
}

void busRequirementProblems(const Manifest& m, Texts& out) {
  for (const std::string& r : m.Requires) {
    if (r != kBusProtocol) continue;
    out.push_back(
        Sprintf("%s requires %q, which is not a provision: a module reaches the vorl's bus through the sdk, "
                "and depends on the vorl-broker seat, not on a protocol (dalme/hq ADR 0131)",
                m.Module, kBusProtocol));
  }
}

void instancesProblems(const Manifest& m, Texts& out) {
  if (m.Instances.empty() || m.Instances == "interchangeable") return;
  out.push_back(
      Sprintf("%s says its instances are %q; the one word is %q, for a module that is the same on every "
              "machine",
              m.Module, m.Instances, "interchangeable"));
}

void offerProblems(const Manifest& m, Texts& out) {
  for (const Offer& o : m.Provides) oneOfferProblems(m, o, out);
}

void requirementProblems(const Manifest& m, Texts& out) {
  // Requiring itself is tested apart from usability, so a module with an unusable name that
  // requires itself raises both sentences.
  for (const std::string& r : m.Requires) {
    if (!usable(r)) out.push_back(Sprintf("%q is not a usable name to require", r));
    if (r == m.Module) out.push_back(Sprintf("%s requires itself", m.Module));
  }
}

bool claimRuleProblems(const Manifest& m, Texts& out) {
  // The list may already hold problems from earlier checks, so the verdict compares sizes and not
  // emptiness: 3 on entry and 3 at the end is a pass, 4 is not.
  const size_t before = out.size();
  for (const Claim& c : m.Claims) {
    if (!usable(c.Name)) out.push_back(Sprintf("%q is not a usable claim name", c.Name));
    const std::string_view scope = c.At();
    if (scope != "vorl" && scope != "node" && scope != "site") {
      out.push_back(
          Sprintf("%s claims %s at scope %q; a claim is held per node, per site or per vorl", m.Module, c.Name, scope));
    }
  }
  return out.size() == before;
}

void contributionProblems(const Manifest& m, Texts& out) {
  if (!m.Computed.empty() && !m.Resources.empty()) {
    out.push_back(Sprintf("%s has resources of its own and says they are computed by %q; it is one or the other",
                          m.Module, m.Computed));
  }
  // The two maps are walked separately, so a requirement found in both has its name judged twice.
  for (const auto& [requirement, values] : m.Contributes) contributedTo(m, requirement, values.empty(), out);
  for (const auto& [requirement, locals] : m.ContributesMany) {
    // With no local names the inner loop has nothing to visit, so the empty map raises one
    // sentence. With "a" empty and "b" filled, only "a" is reported, by the inner loop.
    contributedTo(m, requirement, locals.empty(), out);
    for (const auto& [local, values] : locals) {
      if (!usable(local)) {
        out.push_back(
            Sprintf("%s contributes to %q under %q, which is not a usable name", m.Module, requirement, local));
      }
      if (values.empty()) {
        out.push_back(Sprintf("%s contributes nothing to %q under %q", m.Module, requirement, local));
      }
    }
  }
}

void buildAndServedProblems(const Manifest& m, Texts& out) {
  if (m.Build && !m.Bundles.empty()) {
    out.push_back(
        Sprintf("%s writes `bundles` beside its build. The vorl derives that from what the build produced; a "
                "manifest states `build.artifacts` and nothing about what came out",
                m.Module));
  }
  // The whole "or" is the condition of the choice. The sorted list is built once for both uses
  // below, and left empty when neither would read it.
  const Texts offers = (m.Build && !m.Build->Artifacts.empty()) || !m.Serves.empty() ? Offers(m) : Texts{};
  if (m.Build && !m.Build->Artifacts.empty()) {
    const size_t artifacts = m.Build->Artifacts.size();
    // Repeats are kept in the list and stand side by side, so the range has one entry per offer,
    // and each raises a sentence. It also catches a module that is itself named "artifact-store",
    // since its own name is in the list.
    const auto [first, last] = std::equal_range(offers.begin(), offers.end(), kArtifactStore, std::less<>());
    for (auto it = first; it != last; ++it) {
      out.push_back(Sprintf(
          "%s provides %q and also builds %d artifact(s), which cannot both be true: building publishes to the "
          "artifact store, so this asks the vorl to put an artifact into the thing that artifact is needed to create. "
          "A module that provides the store names its image instead. One that wants more beside it — an interface, a "
          "tool server — is a second module, mirrored in the ordinary way once this one is running",
          m.Module, kArtifactStore, artifacts));
    }
  }
  for (const auto& [provision, values] : m.Serves) {
    // A module may serve values under its own name without listing it, because Offers includes
    // that name.
    if (inSorted(offers, provision)) continue;
    out.push_back(Sprintf("%s serves %q to whoever requires it, and does not provide it", m.Module, provision));
  }
}

void bindsAndListensProblems(const Manifest& m, Texts& out) {
  if (!m.Binds.empty()) {
    // Built once for all the binds, and not at all when there are none.
    const Texts wants = Wants(m);
    for (const auto& [requirement, path] : m.Binds) {
      if (!placedOrAbsolute(path)) {
        out.push_back(Sprintf("%s binds %q at %q, which is neither an absolute path nor a placed one", m.Module,
                              requirement, path));
      }
      // Tested whether or not the path was good, so one bind can raise both sentences.
      if (!inSorted(wants, requirement)) {
        out.push_back(Sprintf("%s binds %q and does not require it", m.Module, requirement));
      }
    }
  }
  // No Filtering means no rule set was asked for, which is fine; once asked for, a destination of
  // spaces counts as missing.
  if (m.Filtering && blank(m.Filtering->Into)) {
    out.push_back(Sprintf("%s asks for the computed rule set and does not say where to put it", m.Module));
  }
  for (const Listening& l : m.Listens) listenProblems(m, l, out);
}

}  // namespace vorl::sdk::catalogue
