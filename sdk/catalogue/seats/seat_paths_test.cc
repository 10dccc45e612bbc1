/*
 * Pins the path rules of seats, from one path's sentence up to a whole machine's modules.
 * Manifests are written as JSON and read through manifestOf, then passed to the functions under
 * test, and the results are compared whole, so wording and order count as well as content. Several
 * cases lean on the built-in seat table: node-hostname names "/etc/hosts" and "/etc/hostname", and
 * both node-uplink and node-resolver name "/etc/resolv.conf". A change to those seats' paths has
 * to be followed here.
 */
#include "sdk/catalogue/seats/seat_paths.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sdk/catalogue/seats/seats.h"
#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

using PathSet = std::set<std::string, std::less<>>;

// An empty problem means the path is accepted. The other rows give the full sentence, which also
// shows which check spoke first when a path breaks several rules.
TEST(SeatPathProblem, OnlyCleanLiteralPathsBelowATopLevelDirectoryOfANodeSeat) {
  struct Case {
    std::string scope, path, problem;
  };
  const std::string top = "the root or a top-level directory, which no one role owns (dalme/hq ADR 0287)";
  const std::string unclean = "which is not a clean absolute path (dalme/hq ADR 0287)";
  // "/etc" and "/etc/" get different sentences: the first is clean but top-level, while the second
  // is stopped as unclean before its depth is looked at.
  const std::vector<Case> cases = {
      {"node", "/etc/app/app.conf", ""},
      {"node", "/etc/hosts", ""},
      {"node", "/etc", R"(the seat s names the path "/etc", )" + top},
      {"node", "/", R"(the seat s names the path "/", )" + top},
      {"node", "/etc/", R"(the seat s names the path "/etc/", )" + unclean},
      {"node", "/etc//hosts", R"(the seat s names the path "/etc//hosts", )" + unclean},
      {"node", "/etc/./hosts", R"(the seat s names the path "/etc/./hosts", )" + unclean},
      {"node", "/etc/x/../hosts", R"(the seat s names the path "/etc/x/../hosts", )" + unclean},
      {"node", "etc/hosts", R"(the seat s names the path "etc/hosts", )" + unclean},
      {"node", "", R"(the seat s names the path "", )" + unclean},
      // A placeholder is named before the shape of the path.
      {"node", "etc/${setting:x}",
       R"(the seat s names the path "etc/${setting:x}", which has a placeholder; a seat's path is written )"
       "literally (dalme/hq ADR 0287)"},
      {"site", "/etc/hosts",
       R"(the seat s names the path "/etc/hosts" and is a site seat; only a node seat names paths, because a )"
       "path is a machine's (dalme/hq ADR 0287)"},
      {"vorl", "${x}",
       R"(the seat s names the path "${x}" and is a vorl seat; only a node seat names paths, because a path is a )"
       "machine's (dalme/hq ADR 0287)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope + " " + c.path);
    EXPECT_EQ(seatPathProblem("s", c.scope, c.path), c.problem);
  }
}

// Seat a has the wrong scope, so both its paths are reported, in written order. Seat b has the
// right scope, and only its second path is at fault.
TEST(DeclaredSeatPathProblems, EachPathOfTheSeatWithTheModulesName) {
  const Manifest m = manifestOf(R"({"module":"m","seats":[{"name":"a","scope":"site","paths":["/srv/a/x","/srv/a/y"]},)"
                                R"({"name":"b","scope":"node","paths":["/srv/b/x","/srv"]}]})");
  const std::string site =
      " and is a site seat; only a node seat names paths, because a path is a machine's "
      "(dalme/hq ADR 0287)";
  EXPECT_EQ(declaredSeatPathProblems(m, m.DefinesSeats[0]),
            (Texts{R"(m: the seat a names the path "/srv/a/x")" + site,
                   R"(m: the seat a names the path "/srv/a/y")" + site}));
  // "/srv/b/x" gives no entry at all; an accepted path leaves no empty text in the list.
  EXPECT_EQ(declaredSeatPathProblems(m, m.DefinesSeats[1]),
            Texts{R"(m: the seat b names the path "/srv", the root or a top-level directory, which no one role owns )"
                  "(dalme/hq ADR 0287)"});
}

TEST(DeclaredPaths, ResourcePathsAndRosterFilesOutsideTheHomeCleaned) {
  // Of the resources, a and e count: "/etc//hosts" loses a slash, and "/srv/m/./data/" loses its
  // "." part and its trailing slash. The others are relative, a number, or have no path. Of the
  // roster files only up counts, since home is in the home and rel is relative.
  const Manifest m = manifestOf(R"({"module":"m",
    "resources":[{"id":"a","type":"file","path":"/etc//hosts"},{"id":"b","type":"file","path":"srv/rel"},
                 {"id":"c","type":"file","path":7},{"id":"d","type":"directory"},
                 {"id":"e","type":"directory","path":"/srv/m/./data/"}],
    "facts":{"home":{"path":"/etc/hostname","template":"t","home":true},
             "up":{"path":"/etc/x/../resolv.conf","template":"t"},
             "rel":{"path":"notes/x","template":"t"}}})");
  EXPECT_EQ(declaredPaths(m), (PathSet{"/etc/hosts", "/etc/resolv.conf", "/srv/m/data"}));
  EXPECT_TRUE(declaresPath(m, "/etc/hosts"));
  // The manifest writes the path this way, but the declared form is the cleaned one and the
  // question is not cleaned.
  EXPECT_FALSE(declaresPath(m, "/etc//hosts"));
  EXPECT_FALSE(declaresPath(m, "/etc/hostname"));
  EXPECT_EQ(declaredPaths(manifestOf(R"({"module":"m"})")), PathSet{});
}

TEST(MissingPaths, ThePathsAWouldBeHolderDoesNotDeclare) {
  const Manifest hostsOnly = manifestOf(R"({"module":"m","resources":[{"id":"a","type":"file","path":"/etc/hosts"}]})");
  const Seat* hostname = SeatNamed("node-hostname");
  // Stops the test here on a null pointer, because the next lines read through it.
  ASSERT_NE(hostname, nullptr);
  EXPECT_EQ(missingPaths(hostname->Paths, hostsOnly), Texts{"/etc/hostname"});
  // This is the seat's own order. Sorted text would put "/etc/hostname" before "/etc/hosts", so
  // the expectation shows that the list is not taken from a sorted set.
  EXPECT_EQ(missingPaths(hostname->Paths, manifestOf(R"({"module":"m"})")), (Texts{"/etc/hosts", "/etc/hostname"}));
  EXPECT_EQ(missingPaths({}, hostsOnly), Texts{});
  // The manifest's "/srv//x/" cleans to "/srv/x", which is how the seat writes it, so nothing is
  // missing.
  EXPECT_EQ(missingPaths({SeatPath{"/srv/x", ""}}, manifestOf(R"({"module":"m","resources":[{"path":"/srv//x/"}]})")),
            Texts{});
}

TEST(PathSeats, BuiltInSeatsFirstThenTheFirstDeclaredSeatOfAPath) {
  const auto a = std::make_shared<const Manifest>(manifestOf(
      R"({"module":"a","seats":[{"name":"a-seat","scope":"node","paths":["/srv/shared/x","/etc/hosts"]}]})"));
  const auto b =
      std::make_shared<const Manifest>(manifestOf(R"({"module":"b","seats":[{"name":"b-seat","scope":"node",)"
                                                  R"("paths":["/srv/shared/x","/srv/b/y"]}]})"));
  const Shelf shelf = {{"a", a}, {"b", b}};
  // The order given here decides, not the shelf's: b comes before a, so b-seat keeps
  // "/srv/shared/x". "gone" is not on the shelf and is skipped, and a-seat's "/etc/hosts" does not
  // join node-hostname.
  const PathSeats named = pathSeats({"b", "gone", "a"}, shelf);
  // The whole map is compared, built-in entries included, so a new path on a built-in seat needs a
  // row here.
  const PathSeats want = {
      {"/etc/hosts", {"node-hostname"}},
      {"/etc/hostname", {"node-hostname"}},
      {"/etc/resolv.conf", {"node-uplink", "node-resolver"}},
      {"/srv/b/y", {"b-seat"}},
      {"/srv/shared/x", {"b-seat"}},
  };
  EXPECT_EQ(named, want);
}

// Each case is one machine, with one JSON text per module. An empty problems list means that every
// declared path is either free or declared by a holder.
TEST(SeatPathsOnMachine, APathASeatNamesIsDeclaredOnlyByAHolderOfOneOfItsSeats) {
  struct Case {
    std::string name;
    std::vector<std::string> docs;
    Texts problems;
  };
  const std::string rule =
      "and claims none of them; only a holder of a seat naming a path declares it (dalme/hq ADR "
      "0287)";
  // In the case of two seats, the module claims node-hostname, which does not name
  // "/etc/resolv.conf": holding some other seat does not help, and the sentence joins both seats
  // that would. In the case with no claim, "/srv/h/free" goes unreported because no seat names it.
  const std::vector<Case> cases = {
      {"holder of the seat",
       {R"({"module":"h","claims":[{"name":"node-hostname"}],"resources":[{"path":"/etc/hosts"}]})"},
       {}},
      {"no claim",
       {R"({"module":"h","resources":[{"path":"/etc/hosts"},{"path":"/srv/h/free"}]})"},
       {R"(h declares the path "/etc/hosts", which the seat node-hostname names, )" + rule}},
      {"two seats name the path",
       {R"({"module":"r","claims":[{"name":"node-hostname"}],"facts":{"f":{"path":"/etc/resolv.conf","template":"t"}}})"},
       {R"(r declares the path "/etc/resolv.conf", which the seat node-uplink and node-resolver names, )" + rule}},
      {"either seat does",
       {R"({"module":"r","claims":[{"name":"node-resolver"}],"resources":[{"path":"/etc/resolv.conf"}]})"},
       {}},
      // Module order, then path order within a module.
      {"order",
       {R"({"module":"z","resources":[{"path":"/etc/resolv.conf"},{"path":"/etc/hosts"}]})",
        R"({"module":"a","resources":[{"path":"/etc/hostname"}]})"},
       {R"(z declares the path "/etc/hosts", which the seat node-hostname names, )" + rule,
        R"(z declares the path "/etc/resolv.conf", which the seat node-uplink and node-resolver names, )" + rule,
        R"(a declares the path "/etc/hostname", which the seat node-hostname names, )" + rule}},
      // The first module's seat keeps a path two declared seats name; the
      // collision itself is not reported.
      {"collision",
       {R"({"module":"a","seats":[{"name":"a-seat","scope":"node","paths":["/srv/x/y"]}],)"
        R"("claims":[{"name":"a-seat"}],"resources":[{"path":"/srv/x/y"}]})",
        R"({"module":"b","seats":[{"name":"b-seat","scope":"node","paths":["/srv/x/y"]}],)"
        R"("claims":[{"name":"b-seat"}],"resources":[{"path":"/srv/x/y"}]})"},
       {R"(b declares the path "/srv/x/y", which the seat a-seat names, )" + rule}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Manifest> modules;
    // The modules keep the order of docs, on which both the order of the sentences and the winner
    // of a collision depend.
    for (const std::string& doc : c.docs) modules.push_back(manifestOf(doc));
    EXPECT_EQ(seatPathsOnMachine(modules), c.problems);
  }
}

// The answer comes from the claims alone; this manifest declares no paths, and still holds its
// seats.
TEST(HoldsSeat, ClaimsTakenToTheirSeat) {
  const Manifest m = manifestOf(R"({"module":"m","claims":[{"name":"node-resolver"},{"name":"bench"}]})");
  EXPECT_TRUE(holdsSeat(m, "node-resolver"));
  EXPECT_TRUE(holdsSeat(m, "bench"));
  EXPECT_FALSE(holdsSeat(m, "node-uplink"));
}

TEST(SteppedBack, TheUplinksRosterFileStepsBackForAResolverOnTheMachine) {
  // The three roster files are one to drop, written uncleaned so that the match must work on the
  // cleaned path; one at a path no seat yields; and one in the home with the very path being
  // yielded.
  const std::string uplink = R"({"module":"a","claims":[{"name":"node-uplink"}],"facts":{)"
                             R"("resolv":{"path":"/etc//resolv.conf","template":"t"},)"
                             R"("mine":{"path":"/etc/a/a.conf","template":"t"},)"
                             R"("home":{"path":"/etc/resolv.conf","template":"t","home":true}}})";
  const Manifest a = manifestOf(uplink);
  // The resolver declares the path through a resource, not a roster file; either kind counts as
  // taking it.
  const Manifest resolver =
      manifestOf(R"({"module":"b","claims":[{"name":"node-resolver"}],"resources":[{"path":"/etc/resolv.conf"}]})");
  const Manifest silentResolver = manifestOf(R"({"module":"b","claims":[{"name":"node-resolver"}]})");

  const std::vector<Manifest> machine = {a, resolver};
  const std::vector<Manifest> stepped = steppedBack(machine);
  ASSERT_EQ(stepped.size(), 2u);
  // The home file is never dropped; the resolver's declarations stay.
  std::map<std::string, RosterFile> kept = a.Facts;
  // What should remain is the uplink's files less the one entry, so mine and home are both checked
  // to survive.
  kept.erase("resolv");
  EXPECT_EQ(stepped[0].Facts, kept);
  EXPECT_EQ(stepped[0].Claims, a.Claims);
  EXPECT_EQ(stepped[1], resolver);

  // A resolver that does not declare the path takes nothing.
  const std::vector<Manifest> quiet = {silentResolver, a};
  // The comparison covers both modules whole: the claim on node-resolver alone moves nothing.
  EXPECT_EQ(steppedBack(quiet), quiet);
  // A module never steps back for itself.
  Manifest both = a;
  Claim resolverClaim;
  resolverClaim.Name = "node-resolver";
  both.Claims.push_back(resolverClaim);
  // The module holds the seat that yields and the seat yielded to, and declares the path itself.
  // The only thing that keeps its file is that the other module must have a different name.
  EXPECT_EQ(stepsBack(both, std::vector<Manifest>{both}), both);
  // A seat claimed again steps back just the same.
  Manifest twice = a;
  twice.Claims.push_back(a.Claims.at(0));
  // twice is not itself in machine, which holds a under the same name; the resolver there is what
  // makes it step back.
  EXPECT_EQ(stepsBack(twice, machine).Facts, kept);
}

TEST(SteppedBack, EachModuleIsJudgedAgainstTheListAsGiven) {
  // Both hold both seats and both declare the path only through a roster
  // file: each steps back for the other, although once one had stepped
  // back the other would keep its file.
  const std::string doc = R"({"claims":[{"name":"node-uplink"},{"name":"node-resolver"}],)"
                          R"("facts":{"resolv":{"path":"/etc/resolv.conf","template":"t"}},"module":")";
  // The shared text breaks off inside the module's name, so the two manifests differ in nothing
  // but "a" and "b".
  const std::vector<Manifest> machine = {manifestOf(doc + R"(a"})"), manifestOf(doc + R"(b"})")};
  const std::vector<Manifest> stepped = steppedBack(machine);
  ASSERT_EQ(stepped.size(), 2u);
  // Had the second module been judged after the first was stripped, it would have found no one
  // else declaring the path and kept its file.
  EXPECT_TRUE(stepped[0].Facts.empty());
  EXPECT_TRUE(stepped[1].Facts.empty());
  EXPECT_EQ(stepped[1].Module, "b");
}

}  // namespace
}  // namespace vorl::sdk::catalogue
