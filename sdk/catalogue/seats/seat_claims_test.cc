#include "sdk/catalogue/seats/seat_claims.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

struct Case {
  std::string doc;
  Texts problems;
};

// Runs one family over each case's manifest and compares whole sentences.
template <class F>
void expectProblems(F family, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(family(manifestOf(c.doc)), c.problems);
  }
}

const std::string kBuildsText = "node-build-go, node-build-node and node-build-image, held by the build modules";

TEST(SeatFamilies, AManifestWithoutSeatsOrAccountDrawsNothing) {
  const Manifest m = manifestOf(R"({"module":"m"})");
  EXPECT_EQ(claimProblems(m), Texts{});
  EXPECT_EQ(declaredSeatProblems(m), Texts{});
  EXPECT_EQ(RunsAsProblems(m), Texts{});
  EXPECT_EQ(ReadsHolderProblems(m), Texts{});
  EXPECT_EQ(FilesHolderProblems(m), Texts{});
}

TEST(SeatNames, EveryBuiltInSeatSortedBytewise) {
  const std::vector<std::string_view> names = platform::text::Split(seatNames(), ", ");
  ASSERT_EQ(names.size(), 46u);
  EXPECT_TRUE(std::ranges::is_sorted(names));
  EXPECT_EQ(names.front(), "git");
  EXPECT_EQ(names.back(), "vorl-vault");
  EXPECT_TRUE(isSystemSeatName("vorl-x"));
  EXPECT_TRUE(isSystemSeatName("node-"));
  EXPECT_FALSE(isSystemSeatName("nodes-x"));
  EXPECT_FALSE(isSystemSeatName("vorl"));
}

TEST(ClaimProblems, ClaimsAgainstBuiltInRetiredAndOwnSeats) {
  const std::string namespaceClaim =
      R"(m claims "vorl-nothing", which is a seat in the vorl's own namespace (vorl-*/node-*) that it does not )"
      "define (dalme/hq ADR 0121) — the seats are: " +
      seatNames();
  expectProblems(
      claimProblems,
      {
          // Built-in seats and seats of other modules are not refused here.
          {R"({"module":"m","claims":[{"name":"node-hostname"},{"name":"vorl-store","scope":"vorl"},{"name":"bench"}]})",
           {}},
          // A retired seat is named as retired, not as the vorl's namespace.
          {R"({"module":"m","claims":[{"name":"node-build-agent"}]})",
           {R"(m claims the seat "node-build-agent", which is retired: its work is )" + kBuildsText +
            " (dalme/hq ADR 0525 §10)"}},
          {R"({"module":"m","claims":[{"name":"vorl-build-machine","scope":"vorl"}]})",
           {R"(m claims the seat "vorl-build-machine", which is retired: its work is )" + kBuildsText +
            " (dalme/hq ADR 0190, ADR 0525 §10)"}},
          {R"({"module":"m","claims":[{"name":"vorl-nothing"}]})", {namespaceClaim}},
          // A declaration in the vorl's namespace never becomes the module's
          // own seat, so its claim is a claim of an undefined system seat.
          {R"({"module":"m","seats":[{"name":"vorl-nothing"}],"claims":[{"name":"vorl-nothing"}]})",
           {R"(m defines a seat "vorl-nothing" in the vorl's own namespace; a module's seat is named outside )"
            "vorl-*/node-* (dalme/hq ADR 0121)",
            namespaceClaim}},
          {R"({"module":"m","seats":[{"name":"node-hostname","scope":"node"}],"claims":[{"name":"node-hostname"}]})",
           {R"(m defines a seat "node-hostname" in the vorl's own namespace; a module's seat is named outside )"
            "vorl-*/node-* (dalme/hq ADR 0121)"}},
          // Both default scopes differ: a declaration is at vorl, a claim at node.
          {R"({"module":"m","seats":[{"name":"bench"}],"claims":[{"name":"bench"}]})",
           {R"(m claims its own seat bench at scope "node", having declared it at "vorl")"}},
          {R"({"module":"m","seats":[{"name":"bench","scope":"node"}],"claims":[{"name":"bench"}]})", {}},
          {R"({"module":"m","seats":[{"name":"bench","scope":"site"}],"claims":[{"name":"bench","scope":"vorl"}]})",
           {R"(m claims its own seat bench at scope "vorl", having declared it at "site")"}},
          // A later declaration of the same name is the one compared.
          {R"({"module":"m","seats":[{"name":"bench","scope":"node"},{"name":"bench"}],"claims":[{"name":"bench"}]})",
           {R"(m claims its own seat bench at scope "node", having declared it at "vorl")"}},
      });
}

TEST(DeclaredSeatProblems, NamesStopTheSeatsChecks) {
  expectProblems(
      declaredSeatProblems,
      {
          {R"({"module":"m","seats":[{"name":"","scope":"planet"}]})", {"m declares a seat with no name"}},
          {R"({"module":"m","seats":[{"name":"Bench","scope":"planet"}]})",
           {R"(m declares a seat named "Bench", which is not a usable name)"}},
          {R"({"module":"m","seats":[{"name":"vorl-bench","scope":"planet"}]})",
           {R"(m declares a seat named "vorl-bench"; "vorl-*" is reserved to the vorl, which defines its own seats )"
            "(dalme/hq ADR 0118)"}},
          {R"({"module":"m","seats":[{"name":"login-shell","scope":"planet"}]})",
           {R"(m declares a seat named "login-shell"; the login shell is the vorl's own seat node-login-shell, )"
            "which a shell module claims and none declares (dalme/hq ADR 0204)"}},
          // A "node-" name is no name problem here; claimProblems says it.
          {R"({"module":"m","seats":[{"name":"node-bench","scope":"node"}]})", {}},
          // The second declaration of a name gets no check of its own.
          {R"({"module":"m","seats":[{"name":"bench","scope":"node"},)"
           R"({"name":"bench","scope":"planet","accepts":["Bad"],"kinded":true,"paths":["x"],"needs":["bench"]}]})",
           {R"(m declares the seat "bench" twice)"}},
      });
}

TEST(DeclaredSeatProblems, ScopeVerbsTrafficPathsAndNeedsInOrder) {
  expectProblems(
      declaredSeatProblems,
      {
          {R"({"module":"m","seats":[{"name":"bench","scope":"node","accepts":["ask"],"emits":["done"],)"
           R"("serves":["look",{"name":"write"}],"paths":["/srv/bench/x"],"needs":["other"]}],"uses":["node-bar"]})",
           {}},
          // A built-in name is refused and the checks go on.
          {R"({"module":"m","seats":[{"name":"node-hostname","scope":"planet","accepts":["Ask"],"kinded":true,)"
           R"("paths":["/etc/hosts"],"needs":["node-hostname"]}]})",
           {R"(m declares "node-hostname", which is a seat the vorl already defines)",
            R"(m declares seat node-hostname at scope "planet"; a seat is held per node, per site or per vorl)",
            "m declares node-hostname.Ask, which is not a usable verb",
            "m declares node-hostname as a kinded bench; only channel and intake are kinded, and another is a "
            "decision, recorded (dalme/hq ADR 0234)",
            R"(m: the seat node-hostname names the path "/etc/hosts" and is a planet seat; only a node seat names )"
            "paths, because a path is a machine's (dalme/hq ADR 0287)",
            "m declares node-hostname needing node-hostname, and only a node seat needs another held beside it "
            "(dalme/hq ADR 0378 §8)",
            "m declares node-hostname needing itself (dalme/hq ADR 0378 §8)"}},
          // Accepts, emits, then served verbs; every bad one is named.
          {R"({"module":"m","seats":[{"name":"bench","accepts":["ok","A"],"emits":["x..y"],"serves":["Run"]}]})",
           {"m declares bench.A, which is not a usable verb", "m declares bench.x..y, which is not a usable verb",
            "m declares bench.Run, which is not a usable verb"}},
          // Uses are checked after every declared seat.
          {R"({"module":"m","uses":["node-bar","Bar",""],"seats":[{"name":""}]})",
           {"m declares a seat with no name", R"(m uses "Bar", which is not a usable seat name)",
            R"(m uses "", which is not a usable seat name)"}},
          // A seat without scope is at vorl, so its paths draw the scope sentence.
          {R"({"module":"m","seats":[{"name":"bench","paths":["/srv/bench"]}]})",
           {R"(m: the seat bench names the path "/srv/bench" and is a vorl seat; only a node seat names paths, )"
            "because a path is a machine's (dalme/hq ADR 0287)"}},
      });
}

TEST(TrafficProblems, KindedBenchesByCallerNamesProofsAndRecords) {
  auto traffic = [](const Manifest& m) {
    Texts all;
    for (const SeatDeclaration& s : m.DefinesSeats) {
      Texts more = trafficProblems(m, s);
      all.insert(all.end(), more.begin(), more.end());
    }
    return all;
  };
  expectProblems(
      traffic,
      {
          // A by-caller name found in emits alone passes.
          {R"({"module":"m","seats":[{"name":"bench","emits":["done"],"by-caller":["done"]}]})", {}},
          {R"({"module":"m","seats":[{"name":"channel","kinded":true,"proofs":["own"]}]})", {}},
          // Each by-caller entry is judged on its own, a repeated one each time.
          {R"({"module":"m","seats":[{"name":"bench","accepts":["ask"],"emits":["done"],)"
           R"("by-caller":["gone","ask","done","gone"]}]})",
           {"m names bench.gone by its caller, which the seat neither accepts nor emits",
            "m names bench.gone by its caller, which the seat neither accepts nor emits"}},
          {R"({"module":"m","seats":[{"name":"intake","kinded":true,"accepts":["ask"],"by-caller":["ask"]}]})",
           {"m declares intake kinded and names verbs by their caller; a kinded bench's subjects carry the kind"}},
          {R"({"module":"m","seats":[{"name":"intake","kinded":true,"by-caller":["ask"]}]})",
           {"m declares intake kinded and names verbs by their caller; a kinded bench's subjects carry the kind",
            "m names intake.ask by its caller, which the seat neither accepts nor emits"}},
          {R"({"module":"m","seats":[{"name":"bench","kinded":true,"proofs":["a.b","Own","fine"]}]})",
           {"m declares bench as a kinded bench; only channel and intake are kinded, and another is a decision, "
            "recorded (dalme/hq ADR 0234)",
            "m declares the proof bench.a.b, which is not a usable verb",
            "m declares the proof bench.Own, which is not a usable verb"}},
          {R"({"module":"m","seats":[{"name":"bench","proofs":["own"]}]})",
           {"m declares proofs on bench, which is not kinded; a proof is asked by a holder of a kind"}},
          {R"({"module":"m","state":["kept",{"name":"also"}],"seats":[{"name":"bench","records":["kept","gone","also"]}]})",
           {R"(m says bench's users read its records "gone", which it keeps no state of)"}},
      });
}

TEST(DeclaredSeatNeedsProblems, OnlyANodeSeatNeedsAnotherAndNoneItself) {
  auto needs = [](const Manifest& m) { return declaredSeatNeedsProblems(m, m.DefinesSeats.at(0)); };
  expectProblems(
      needs,
      {
          {R"({"module":"m","seats":[{"name":"bench"}]})", {}},
          {R"({"module":"m","seats":[{"name":"bench","scope":"node","needs":["other","node-bar"]}]})", {}},
          {R"({"module":"m","seats":[{"name":"bench","scope":"vorl","needs":["other","bench"]}]})",
           {"m declares bench needing other, bench, and only a node seat needs another held beside it (dalme/hq ADR "
            "0378 §8)",
            "m declares bench needing itself (dalme/hq ADR 0378 §8)"}},
          {R"({"module":"m","seats":[{"name":"bench","scope":"node","needs":["bench","bench"]}]})",
           {"m declares bench needing itself (dalme/hq ADR 0378 §8)",
            "m declares bench needing itself (dalme/hq ADR 0378 §8)"}},
      });
}

// A module that makes its account and keeps its secrets under it, with the
// account's name and anything more spliced in.
std::string ownAccount(std::string_view account, std::string_view more = "") {
  std::string a(account);
  return R"({"module":"m","runs-as":")" + a + R"(","secrets-owner":")" + a +
         R"(","own-secrets":{"broker":"/srv/m/broker"},"resources":[{"id":"u","type":"user","name":")" + a + R"("}])" +
         std::string(more) + "}";
}

TEST(RunsAsProblems, AnAccountOfItsOwnMadeByTheModule) {
  const std::string noBroker =
      "m runs as its own account and declares no own secret broker: its runtime reaches the bus on an account of its "
      "own";
  expectProblems(
      RunsAsProblems,
      {
          {ownAccount("app"), {}},
          {ownAccount(std::string(31, 'a')), {}},
          // A name that is no account's draws that sentence alone.
          {R"({"module":"m","runs-as":"App"})",
           {R"(m runs as "App", which is not an account name of the module's own)"}},
          {ownAccount(std::string(32, 'a')),
           {"m runs as \"" + std::string(32, 'a') + "\", which is not an account name of the module's own"}},
          // A name that is no text is read in its printed form.
          {R"({"module":"m","runs-as":"true","secrets-owner":"true","own-secrets":{"broker":"/b"},)"
           R"("resources":[{"id":"u","type":"user","name":true}]})",
           {}},
          {ownAccount("root"), {"m runs as root; a module of its own account runs as an account it makes, never root"}},
          {R"({"module":"m","runs-as":"root"})",
           {"m runs as root; a module of its own account runs as an account it makes, never root",
            "m runs as root, which it does not make: a user resource named root", noBroker,
            R"(m runs as root, and its secrets belong to "": they are the account's own)"}},
          // Only a user resource of that name makes the account; a
          // family of secrets is no broker.
          {R"({"module":"m","runs-as":"app","secrets-owner":"other","own-secrets":{"broker-*":"/s/*"},)"
           R"("resources":[{"id":"g","type":"group","name":"app"},{"id":"u","type":"user","name":"apps"}]})",
           {"m runs as app, which it does not make: a user resource named app", noBroker,
            R"(m runs as app, and its secrets belong to "other": they are the account's own)"}},
      });
}

TEST(ReadsHolderProblems, TheReadingAccountIsItsOwnAndInNoGroup) {
  const std::string prefix = "m claims node-reads, and its account app is put in groups ";
  const std::string suffix = ": the account that reads is in no group beside its own (dalme/hq ADR 0310 §3)";
  const std::string claim = R"(,"claims":[{"name":"node-reads"}])";
  expectProblems(
      ReadsHolderProblems,
      {
          {R"({"module":"m","claims":[{"name":"node-reads"}]})",
           {"m claims node-reads and must run as an account of its own (runs-as): its reads are bounded by that "
            "account's file modes, and the machine's runtime runs as the operator's account (dalme/hq ADR 0310 §3)"}},
          {ownAccount("app", claim), {}},
          // Groups matter only for a holder of the node's reads.
          {R"({"module":"m","runs-as":"app","resources":[{"id":"u","type":"user","name":"app","groups":["wheel"]}]})",
           {}},
          {R"({"module":"m","runs-as":"app","claims":[{"name":"node-reads"}],)"
           R"("resources":[{"id":"u","type":"user","name":"app","groups":[]}]})",
           {}},
          {R"({"module":"m","runs-as":"app","claims":[{"name":"node-reads"}],)"
           R"("resources":[{"id":"u","type":"user","name":"app","groups":["wheel"]}]})",
           {prefix + "[wheel]" + suffix}},
          {R"({"module":"m","runs-as":"app","claims":[{"name":"node-reads"}],)"
           R"("resources":[{"id":"u","type":"user","name":"app","groups":null}]})",
           {prefix + "<nil>" + suffix}},
          // The first user resource of the account with groups speaks.
          {R"({"module":"m","runs-as":"app","claims":[{"name":"node-reads"}],"resources":[)"
           R"({"id":"a","type":"user","name":"app"},{"id":"b","type":"user","name":"other","groups":["x"]},)"
           R"({"id":"c","type":"user","name":"app","groups":["adm","audio"]},)"
           R"({"id":"d","type":"user","name":"app","groups":["later"]}]})",
           {prefix + "[adm audio]" + suffix}},
      });
}

TEST(FilesHolderProblems, TheFilesHolderRunsAsTheOperatorsAccount) {
  expectProblems(FilesHolderProblems,
                 {
                     {R"({"module":"m","claims":[{"name":"node-files"}]})", {}},
                     {R"({"module":"m","runs-as":"app","claims":[{"name":"node-reads"}]})", {}},
                     {R"({"module":"m","runs-as":"app","claims":[{"name":"node-files"}]})",
                      {R"(m claims node-files and declares runs-as "app": its holder runs as the tool runner's )"
                       "account, the node's operator account (dalme/hq ADR 0394 §2)"}},
                 });
}

TEST(SeatDeclaration, VerbsAndByCallerNames) {
  const Manifest m =
      manifestOf(R"({"module":"m","seats":[{"name":"b","accepts":["a","x"],"emits":["x"],"serves":["s",{"name":"t"}],)"
                 R"("by-caller":["x"]}]})");
  const SeatDeclaration& s = m.DefinesSeats.at(0);
  EXPECT_EQ(s.verbs(), (Texts{"a", "x", "x", "s", "t"}));
  EXPECT_TRUE(s.NamedByCaller("x"));
  EXPECT_FALSE(s.NamedByCaller("a"));
  EXPECT_FALSE(s.NamedByCaller("X"));
}

// ---- through the strict reader -------------------------------------------------

// One module whose seat vocabulary is wrong in many ways at once: claims of a
// retired seat and of one of its own at another scope, declared seats in the
// vorl's namespace, with bad paths, bad traffic and needs, a bad use, and an
// account of its own that reads and files. The reader gathers every family's
// sentences, sorts them bytewise and refuses once; the input form refuses the
// same way.
}  // namespace
}  // namespace vorl::sdk::catalogue
