/*
 * Pins the triggers and wording of the checks on a module's resources, own secrets, credential
 * files, guards, certificate, grants and accesses. Most tests pass expectOwnProblems a check with
 * rows of manifest JSON and the full texts expected, where an empty list means no problem. The
 * credential-file tests add the several-files form to a parsed manifest in code, then call the
 * check directly and compare sorted texts. Rows often combine several mistakes, to show which
 * rules add up and which one silences another.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sdk/catalogue/own_checks.h"
#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

// The four guarded ports stand on both sides of each limit: 1 and 65535 pass, 0 and 65536 do not.
// An empty "into" is reported because a declared certificate needs a target, while the same row
// leaves out the authority and hears nothing about it.
TEST(OwnChecks, GuardsAndTheCertificate) {
  expectOwnProblems(guardAndCertificateProblems,
                    {
                        {R"({"module":"m","guards":[0,1,65535,65536]})",
                         {"m guards port 0, which is not a port", "m guards port 65536, which is not a port"}},
                        {R"({"module":"m","certificate":{"into":""}})",
                         {R"(m wants its certificate at "", which is not an absolute path)"}},
                        {R"({"module":"m","certificate":{"into":"/c","authority":"ca.pem"}})",
                         {R"(m wants the authority at "ca.pem", which is not an absolute path)"}},
                        {R"({"module":"m","certificate":{"into":"/c","authority":"/ca"}})", {}},
                    });
}

TEST(OwnChecks, ActionsAndWhatAProcessReplaces) {
  // The id 1e6 is a number and appears in the text in its printed form, 1e+06. The third resource
  // has a list as its type, which is not the text "action", so three resources give two texts.
  expectOwnProblems(
      actionProblems,
      {{R"({"module":"m","resources":[{"id":"go","type":"action"},{"id":1e6,"type":"action"},)"
        R"({"id":"x","type":["action"]}]})",
        {"m declares go, which is an action, and a module may not: the link may not carry a command to run "
         "(dalme/hq ADR 0005). A module that needs something done ships a program that reads what the vorl "
         "delivered and reconciles",
         "m declares 1e+06, which is an action, and a module may not: the link may not carry a command to run "
         "(dalme/hq ADR 0005). A module that needs something done ships a program that reads what the vorl "
         "delivered and reconciles"}}});
  // The first row holds one entry for each outcome: still declared, dotted, blank, not a string,
  // and "old", which is gone and therefore passes. The blank entry prints as nothing, which leaves
  // the gap before the comma in its text. A file that replaces something gets one text, and its
  // value "x" is not also reported for not being a list. The last row passes because a null
  // schedule and a run-once that is not a boolean do not mark the process as short-lived, and an
  // empty list is allowed.
  expectOwnProblems(
      replacingProblems,
      {
          {R"({"module":"m","resources":[{"id":"web","type":"file"},
                      {"id":"p","type":"process","replaces":["web","other.web","",5,"old"]}]})",
           {R"(m: p replaces "web", which this module still declares)",
            R"(m: p replaces "other.web"; a process replaces only a resource of its own module, named by its own id)",
            "m: p replaces , which is not an id", "m: p replaces 5, which is not an id"}},
          {R"({"module":"m","resources":[{"id":"f","type":"file","replaces":"x"}]})",
           {"m: f says what it replaces, and only a process does"}},
          {R"({"module":"m","resources":[{"id":"p","type":"process","run-once":true,"replaces":"old"}]})",
           {"m: p replaces something and runs once or on a schedule — only a process that stays up is there a "
            "moment later to hand over to",
            "m: p replaces old; replaces is a list of the ids this module no longer declares"}},
          {R"({"module":"m","resources":[{"id":"p","type":"process","schedule":null,"run-once":"yes",
                      "replaces":[]}]})",
           {}},
      });
}

// The clash between run-once and schedule needs a real true. With "yes" only the type is reported,
// although the schedule beside it is the same valid one as in the first row.
TEST(OwnChecks, ContainersRunOnceAndSchedule) {
  const std::string both =
      "m declares c as both run-once and schedule; a container runs once and gates, or on a cadence, or stays up — "
      "never two (dalme/hq ADR 0053)";
  // An explicit null is a declared value of the wrong type, not a field left out, so the third row
  // reports run-once as <nil>. The schedule 5 is reported as a float64, the type name its number
  // prints with. The last row shows that a process is not held to the container rules.
  expectOwnProblems(
      containerProblems,
      {
          {R"({"module":"m","resources":[{"id":"c","type":"container","run-once":true,"schedule":"0 3 * * *"}]})",
           {both}},
          {R"({"module":"m","resources":[{"id":"c","type":"container","run-once":"yes","schedule":"0 3 * * *"}]})",
           {"m declares run-once on c as a string; run-once is true or false"}},
          {R"({"module":"m","resources":[{"id":"c","type":"container","run-once":null,"schedule":5}]})",
           {"m declares run-once on c as a <nil>; run-once is true or false",
            "m declares schedule on c as a float64; a schedule is a five-field cron string"}},
          {R"({"module":"m","resources":[{"id":"c","type":"process","run-once":"yes"}]})", {}},
      });
}

// Follows the family rules from a clash with a member down to plain secrets with several mistakes.
TEST(OwnChecks, OwnSecretsAndFamilies) {
  // In the first row only "db-main" clashes with "db-*": "db-" has no member name after the
  // prefix, and "dbx" lacks the dash. The "A-*" row gives four texts, two of them about its
  // issuer, since the family rule and the rule for secrets in general each object to "vendor". In
  // the last row "t" is reported for both its path and its "taken", and the empty name has a good
  // placed path, so only the name is reported.
  expectOwnProblems(
      ownSecretProblems,
      {
          {R"({"module":"m","own-secrets":{"db-*":{"path":"/s/*","issued-by":"outside"},"db-main":"/s/m",
                      "db-":"/s/x","dbx":"/s/y"}})",
           {"m declares the secret \"db-main\", which is also a member of its family \"db-*\" — a name names one"}},
          {R"({"module":"m","own-secrets":{"db-*":{"path":"/s/db"}}})",
           {"m declares the secret family \"db-*\" without \"issued-by\": \"outside\"; the vorl never makes a "
            "member of a family, so only a party outside the vorl can fill one (dalme/hq ADR 0283)",
            "m keeps the secret family \"db-*\" at \"/s/db\", which does not hold exactly one *: each member "
            "lands where the * is replaced by its name (dalme/hq ADR 0283)"}},
          {R"({"module":"m","own-secrets":{"A-*":{"path":"/s/*/*","issued-by":"vendor"}}})",
           {"m declares the secret family \"A-*\", whose prefix is not a name",
            "m declares the secret family \"A-*\" without \"issued-by\": \"outside\"; the vorl never makes a "
            "member of a family, so only a party outside the vorl can fill one (dalme/hq ADR 0283)",
            "m keeps the secret family \"A-*\" at \"/s/*/*\", which does not hold exactly one *: each member "
            "lands where the * is replaced by its name (dalme/hq ADR 0283)",
            "m says its secret \"A-*\" is issued by \"vendor\"; a secret says \"outside\" when a party outside "
            "the vorl issues it — a vendor's key, a bot's token, a licence — and says nothing when the vorl may "
            "make it (dalme/hq ADR 0228)"}},
          {R"({"module":"m","own-secrets":{"a*b":"/s/a","":"${dir:s}/x","t":{"path":"s","taken":"later"}}})",
           {"m declares the secret \"a*b\": a * only ends a family's name, as \"<prefix>-*\"",
            "m needs a secret with no name",
            "m needs \"t\" at \"s\", which is neither an absolute path nor a placed one",
            "m says its secret \"t\" is taken \"later\"; a secret is taken \"at-start\" (read when the module "
            "starts) or \"applied\" (applied by the module's own code to a backend that takes it once)"}},
      });
}

TEST(OwnChecks, SecretFilesOfRequirements) {
  // "both" has a single file here and gets several below, which raises the text about two forms.
  // "lost" has a relative path and is not required, so it brings two texts.
  Manifest m = manifestOf(R"({"module":"m","requires":["a","b","key","both"],"own-secrets":{"own":"/s/o"},
                              "secrets":{"both":"/s/both","lost":"rel"}})");
  // Each inner pair is a local name and a path. "key" is used for a and for b and is itself
  // required, so it brings three texts: one for the clash and one per file for the requirement.
  // "own" meets an own secret and "Bad" fails the name rule. "none" lists no files and is not
  // required, which gives two texts. "x" is free and raises nothing.
  m.SecretsMany = {{"a", {{"key", "/s/a"}, {"own", "/s/ao"}}},
                   {"b", {{"key", "/s/b"}, {"Bad", "/s/bb"}}},
                   {"both", {{"x", "/s/x"}}},
                   {"none", {}}};
  Texts found;
  secretFileProblems(m, found);
  // Sorted so that the comparison does not depend on the order of the walk through the
  // requirements; the list below has to be kept in byte order.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found,
            (Texts{
                R"(m keeps a credential for "a" under "key", which is also something it requires)",
                R"(m keeps a credential for "a" under "own", which is also one of its own secrets)",
                R"(m keeps a credential for "b" under "Bad", which is not a usable name)",
                R"(m keeps a credential for "b" under "key", which is also something it requires)",
                R"(m keeps credentials for "a" and "b" both under "key" — a local name names one)",
                R"(m keeps the credential for "both" both as one file and as several)",
                R"(m keeps the credential for "lost" at "rel", which is neither an absolute path nor a placed one)",
                R"(m keeps the credential for "none" as several files and names none)",
                R"(m wants the credential for "lost" and does not require it)",
                R"(m wants the credential for "none" and does not require it)",
            }));
}

// Guards the lookup over a sorted list that keeps its duplicates. Folding the list into a set
// would lose one of the two texts for "key", and searching it unsorted could miss names.
TEST(OwnChecks, ALocalNameRequiredTwiceIsNamedTwice) {
  // The requirements are listed out of order and one of them twice: each
  // time the local name is required counts.
  Manifest m = manifestOf(R"({"module":"m","requires":["z","key","a","key"]})");
  // Sorted, the requirements are a, key, key, z. The file "key" therefore meets two entries and
  // "z" one, while "b" meets none, which makes the three texts below.
  m.SecretsMany = {{"a", {{"key", "/s/a"}, {"z", "/s/z"}, {"b", "/s/b"}}}};
  Texts found;
  secretFileProblems(m, found);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (Texts{
                       R"(m keeps a credential for "a" under "key", which is also something it requires)",
                       R"(m keeps a credential for "a" under "key", which is also something it requires)",
                       R"(m keeps a credential for "a" under "z", which is also something it requires)",
                   }));
}

TEST(OwnChecks, GrantsKeepsReceivesAndAccesses) {
  // One manifest covers all three fields. Granting "m" passes, because a module provides its own
  // name without listing it, and "${dir:d}" passes as a placed path. "q" and "Q" are each wrong in
  // path and not provided, and only "Q" is also reported for its name, since names are matched
  // against the pattern on the receiving side.
  expectOwnProblems(grantsAndReceivesProblems,
                    {
                        {R"({"module":"m","provides":["p"],"grants":{"p":"/g","m":"${dir:d}","q":"g"},"keeps":"sealed",
                      "receives":{"p":"${dir:r}/in","Q":"r"}})",
                         {R"(m grants "q" into "g", which is neither an absolute path nor a placed one)",
                          R"(m grants "q" to its consumers and does not provide it)",
                          R"(m keeps the operator-sealed secrets at "sealed", which is not an absolute path)",
                          R"("Q" is not a usable name to receive)",
                          R"(m receives "Q" at "r", which is neither an absolute path nor a placed one)",
                          R"(m receives contributions to "Q" and does not provide it)"}},
                    });
  // An access without a mode passes, both with "data" and with the empty entry, whose only text is
  // about having neither id nor path. "a}b" at "srv" is reported for the id and the path
  // separately. The last text quotes an empty path, because that access was given by id and the
  // message about the mode prints the path.
  expectOwnProblems(
      accessProblems,
      {
          {R"({"module":"m","accesses":[{"id":"data"},{"path":"/srv","mode":"read-write"}]})", {}},
          {R"({"module":"m","accesses":[{},{"id":"Data"},{"id":"a}b","path":"srv"},{"id":"x","mode":"write"}]})",
           {"m declares an access with neither an id nor a path — an id, which the assignment places",
            R"(m accesses "Data"; an access id is lowercase letters, digits and dashes)",
            R"(m accesses "a}b"; an access id is lowercase letters, digits and dashes)",
            R"(m accesses "srv", which is not an absolute path)",
            R"(m accesses "" at mode "write"; an access is "read" or "read-write")"}},
      });
}

// An id or a type of the wrong kind is treated like one that was left out.
TEST(OwnChecks, ResourceIdsAndTypes) {
  // The third resource has the number 5 as its id and is reported as resource 2, so positions
  // start at 0 and count the resources before it whether or not they were at fault. The type 1 on
  // "y" gets the same text as the absent type on "x".
  expectOwnProblems(
      resourceIdProblems,
      {{R"({"module":"m","resources":[{"type":"file"},{"id":"x"},{"id":5,"type":"file"},{"id":"y","type":1}]})",
        {"resource 0 has no id", R"(resource "x" has no type)", "resource 2 has no id",
         R"(resource "y" has no type)"}}});
}

}  // namespace
}  // namespace vorl::sdk::catalogue
