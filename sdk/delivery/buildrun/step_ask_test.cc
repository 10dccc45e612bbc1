/*
 * Pins down the JSON text, the subjects and the error messages of step asks. Most tests start from
 * a valid value, composeAsk() or fetch(), spoil one thing and compare the whole error text, where
 * an empty text stands for a pass. Several cases spoil two or more things at once, and the message
 * they expect fixes the order in which the checks run. A change to a message, to that order or to
 * the JSON field order therefore shows up here.
 */
#include "sdk/delivery/buildrun/step_ask.h"

#include <functional>
#include <gtest/gtest.h>

namespace vorl::sdk::delivery::buildrun {
namespace {

using platform::clock::Time;
using platform::json::Any;
using platform::json::Raw;

// Forty characters, all lower-case hex digits, so it passes as a full commit; the fetch cases
// below vary its length and its case.
const std::string commit(40, 'c');
const std::string fp = "src2:" + std::string(64, 'a');

// Turns a status into a text that can sit in a table: a pass gives "", a failure its message.
std::string text(const Status& st) { return st ? "" : st.error().Text(); }

// Valid fetch arguments by default; passing "app" gives a repository without the slash and so the
// first failure checkFetchArgs can report.
FetchArgs fetch(std::string repository = "org/app") {
  FetchArgs f;
  f["repository"] = Any::String(std::move(repository));
  f["commit"] = Any::String(commit);
  return f;
}

// The valid ask the other tests start from. V is left at 0 on purpose of the encoding:
// checkStepAsk does not look at it, and EncodeStepAsk sets it to 1.
StepAsk composeAsk() {
  StepAsk a;
  a.ID = "lx2k9q0za1b2c3";
  a.Kind = "check";
  a.Language = "go";
  a.Asker = "vorl-delivery-assigner";
  // Noon and half a second at an offset of two hours (7200 seconds), so a correct encoding must
  // read 10:00:00.5Z; a time already in UTC would not show the conversion.
  a.At = Time::Date(2025, 3, 1, 12, 0, 0, 500'000'000, 2 * 3600);
  ComposeJob job;
  job.Fetch = fetch();
  // A member the checks do not know, which must come out in the encoding as the plain number 1.
  job.Fetch["depth"] = Any::Float(1);
  job.Dir = "tools/composer";
  job.Package = "./cmd/composer";
  job.Request = Raw{R"({ "v": 1, "machines": ["a<b"] })"};
  job.Reader = "strict";
  a.Compose = job;
  return a;
}

TEST(StepAsk, GoldenEncodings) {
  auto compose = EncodeStepAsk(composeAsk());
  ASSERT_TRUE(compose.has_value()) << compose.error().Text();
  // The time in UTC, fetch members sorted, the request compacted and escaped.
  EXPECT_EQ(*compose, R"({"v":1,"id":"lx2k9q0za1b2c3","kind":"check","language":"go",)"
                      R"("asker":"vorl-delivery-assigner","at":"2025-03-01T10:00:00.5Z",)"
                      R"("compose":{"fetch":{"commit":"cccccccccccccccccccccccccccccccccccccccc","depth":1,)"
                      R"("repository":"org/app"},"dir":"tools/composer","package":"./cmd/composer",)"
                      R"("request":{"v":1,"machines":["a\u003cb"]},"reader":"strict"}})");

  StepAsk build = composeAsk();
  build.Kind = "delivery";
  build.Language = "node";
  // The compose has to go before another job is set, or the ask would hold two and fail the count.
  build.Compose.reset();
  // "image" has no From, so this job needs its path and fetch arguments, and its "from" member is
  // left out of the JSON; "docs" keeps its own.
  build.Build = BuildJob{
      "shop", "mods/shop", fp, fetch(), {{"image", ""}, {"docs", "docs-seat"}}, true, ToolchainUsed{"20.1", "3"}};
  auto b = EncodeStepAsk(build);
  ASSERT_TRUE(b.has_value()) << b.error().Text();
  EXPECT_EQ(*b, R"({"v":1,"id":"lx2k9q0za1b2c3","kind":"delivery","language":"node",)"
                R"("asker":"vorl-delivery-assigner","at":"2025-03-01T10:00:00.5Z",)"
                R"("build":{"module":"shop","path":"mods/shop","fp":")" +
                    fp +
                    R"(","fetch":{"commit":"cccccccccccccccccccccccccccccccccccccccc","repository":"org/app"},)"
                    R"("artifacts":[{"artifact":"image"},{"artifact":"docs","from":"docs-seat"}],"publish":true,)"
                    R"("toolchain":{"version":"20.1","recipe":"3"}}})");

  StepAsk check = composeAsk();
  check.Kind = "recheck";
  check.Compose.reset();
  // Every optional member is given a value here, so that the golden text covers its name and its
  // place; unset ones would be omitted.
  check.Check = CheckJob{fetch(), {"unit", "integration"}, true, "r", "w", "x"};
  auto c = EncodeStepAsk(check);
  ASSERT_TRUE(c.has_value()) << c.error().Text();
  EXPECT_EQ(*c, R"({"v":1,"id":"lx2k9q0za1b2c3","kind":"recheck","language":"go",)"
                R"("asker":"vorl-delivery-assigner","at":"2025-03-01T10:00:00.5Z",)"
                R"("check":{"fetch":{"commit":"cccccccccccccccccccccccccccccccccccccccc","repository":"org/app"},)"
                R"("levels":["unit","integration"],"kept":true,"runner":"r","runner_when":"w","run":"x"}})");
}

TEST(StepAsk, EncodingLeavesTheCallersAskAlone) {
  StepAsk a = composeAsk();
  // A version other than 1 and a time off UTC are the two values the encoder replaces, so both
  // must still be there in the caller's ask afterwards.
  a.V = 9;
  ASSERT_TRUE(EncodeStepAsk(a).has_value());
  EXPECT_EQ(a.V, 9);
  EXPECT_EQ(a.At.Offset(), 2 * 3600);
}

TEST(StepAsk, Subject) {
  EXPECT_EQ(AskSubject("go", "check").value_or(""), "vorl.seat.node-build-go.accept.check");
  EXPECT_EQ(AskSubject("image", "delivery").value_or(""), "vorl.seat.node-build-image.accept.delivery");
  // Both arguments are wrong, and the language is the one reported, because AskSubject checks it
  // before the kind.
  auto both = AskSubject("rust", "build");
  ASSERT_FALSE(both.has_value());
  EXPECT_EQ(both.error().Text(), "delivery: the ask language \"rust\" is not go, node or image");
  // Kinds are compared letter by letter, so "Check" is not taken for "check".
  auto kind = AskSubject("go", "Check");
  ASSERT_FALSE(kind.has_value());
  EXPECT_EQ(kind.error().Text(), "delivery: the ask kind \"Check\" is not delivery, check or recheck");
}

TEST(StepAsk, CheckOfTheAsk) {
  const std::string id = "lx2k9q0za1b2c3";
  // Its only artifact comes from elsewhere, so the job passes with no path and no fetch arguments.
  auto buildJob = [] { return BuildJob{"shop", "", "", {}, {{"image", "elsewhere"}}, false, std::nullopt}; };
  auto checkJob = [] { return CheckJob{fetch(), {"unit"}, false, "", "", ""}; };
  struct Case {
    const char* name;
    std::function<void(StepAsk&)> change;
    std::string error;
  };
  // Each row changes the valid compose ask and gives the exact error expected. The good id has 14
  // characters, eight before its six hex digits; the short one has 13. Rows that swap the job must
  // reset Compose first, except where the missing or doubled job is the point.
  const Case cases[] = {
      {"valid compose", [](StepAsk&) {}, ""},
      {"id in upper case", [](StepAsk& a) { a.ID = "LX2K9Q0ZA1B2C3"; },
       "delivery: \"LX2K9Q0ZA1B2C3\" is not an ask id (base-36 milliseconds and six hex digits)"},
      {"id too short", [](StepAsk& a) { a.ID = "lx2k9q0a1b2c3"; },
       "delivery: \"lx2k9q0a1b2c3\" is not an ask id (base-36 milliseconds and six hex digits)"},
      {"kind", [](StepAsk& a) { a.Kind = "build"; },
       "delivery: the ask kind \"build\" is not delivery, check or recheck"},
      {"language", [](StepAsk& a) { a.Language = "Go"; }, "delivery: the ask language \"Go\" is not go, node or image"},
      {"no asker", [](StepAsk& a) { a.Asker = ""; }, "delivery: the asker name is empty"},
      {"asker with a dot", [](StepAsk& a) { a.Asker = "a.b"; },
       "delivery: the asker name \"a.b\" holds a dot, a wildcard, whitespace or a character a key refuses"},
      {"no time", [](StepAsk& a) { a.At = Time::Zero(); }, "delivery: the ask " + id + " names no time"},
      {"no job", [](StepAsk& a) { a.Compose.reset(); },
       "delivery: the ask " + id + " holds a build, a check or a compose, exactly one"},
      // Counted before any job is looked at: neither job here would pass.
      {"two jobs",
       [](StepAsk& a) {
         a.Compose.reset();
         a.Build = BuildJob{};
         a.Check = CheckJob{};
       },
       "delivery: the ask " + id + " holds a build, a check or a compose, exactly one"},
      {"compose for node", [](StepAsk& a) { a.Language = "node"; },
       "delivery: the ask " + id + " is a compose, which the Go seat's check stream alone carries"},
      {"compose on delivery", [](StepAsk& a) { a.Kind = "delivery"; },
       "delivery: the ask " + id + " is a compose, which the Go seat's check stream alone carries"},
      {"build on recheck",
       [&](StepAsk& a) {
         // The build itself would pass its own check, so the error can come only from the stream
         // it is on.
         a.Kind = "recheck";
         a.Compose.reset();
         a.Build = buildJob();
       },
       "delivery: the ask " + id + " is a build on the recheck stream, which carries checks alone"},
      {"build of an image on delivery",
       [&](StepAsk& a) {
         // Images are refused for checks but not for builds, so this row must pass.
         a.Kind = "delivery";
         a.Language = "image";
         a.Compose.reset();
         a.Build = buildJob();
       },
       ""},
      {"check on delivery",
       [&](StepAsk& a) {
         a.Kind = "delivery";
         a.Compose.reset();
         a.Check = checkJob();
       },
       "delivery: the ask " + id + " is a check on the delivery stream, which carries trunk builds alone"},
      {"check of an image",
       [&](StepAsk& a) {
         // The kind stays "check", which does carry checks; the language alone makes this ask
         // fail.
         a.Language = "image";
         a.Compose.reset();
         a.Check = checkJob();
       },
       "delivery: the ask " + id + " is a check of an image, which has no tests"},
      {"check of node on check",
       [&](StepAsk& a) {
         // Only composes are tied to the language "go"; a check for "node" on the same stream
         // passes.
         a.Language = "node";
         a.Compose.reset();
         a.Check = checkJob();
       },
       ""},
      {"the build job's own check",
       [&](StepAsk& a) {
         a.Compose.reset();
         a.Build = buildJob();
         // An empty module name is the first thing checkBuildJob refuses, which shows that
         // checkStepAsk passes the job on and returns its error unchanged.
         a.Build->Module = "";
       },
       "delivery: the module name is empty"},
      {"the check job's own check",
       [&](StepAsk& a) {
         a.Compose.reset();
         a.Check = checkJob();
         a.Check->Levels.clear();
       },
       "delivery: the check ask " + id + " names no level"},
      {"the compose job's own check", [](StepAsk& a) { a.Compose->Package = ""; },
       "delivery: the compose ask " + id + " names no package to build"},
  };
  // Every row runs through both entry points: the encoder must refuse just what checkStepAsk
  // refuses, with the same text, and must succeed on the valid rows.
  for (const auto& c : cases) {
    StepAsk a = composeAsk();
    c.change(a);
    EXPECT_EQ(text(checkStepAsk(a)), c.error) << c.name;
    auto bytes = EncodeStepAsk(a);
    EXPECT_EQ(bytes ? "" : bytes.error().Text(), c.error) << c.name;
  }
}

TEST(StepAsk, FetchArguments) {
  struct Case {
    const char* name;
    std::function<void(FetchArgs&)> change;
    std::string error;
  };
  const std::string noRepository = "delivery: the ask a1 fetches no repository <owner>/<name>";
  const std::string noCommit = "delivery: the ask a1 fetches no full commit";
  // A wrong type counts the same as a missing member: the number 12 and a list holding a good
  // commit get the messages for no repository and no commit.
  const Case cases[] = {
      {"valid", [](FetchArgs&) {}, ""},
      {"no repository", [](FetchArgs& f) { f.erase("repository"); }, noRepository},
      {"empty repository", [](FetchArgs& f) { f["repository"] = Any::String(""); }, noRepository},
      {"repository as a number", [](FetchArgs& f) { f["repository"] = Any::Number("12"); }, noRepository},
      // The repository is looked at before the commit.
      {"repository without a slash",
       [](FetchArgs& f) {
         f["repository"] = Any::String("app");
         f.erase("commit");
       },
       noRepository},
      {"no commit", [](FetchArgs& f) { f.erase("commit"); }, noCommit},
      {"commit in upper case", [](FetchArgs& f) { f["commit"] = Any::String(std::string(40, 'C')); }, noCommit},
      {"short commit", [](FetchArgs& f) { f["commit"] = Any::String(std::string(39, 'c')); }, noCommit},
      {"commit as a list", [&](FetchArgs& f) { f["commit"] = Any::Array({Any::String(commit)}); }, noCommit},
  };
  for (const auto& c : cases) {
    // A fresh map for each row, so that an erased member does not carry over into the next.
    FetchArgs f = fetch();
    c.change(f);
    EXPECT_EQ(text(checkFetchArgs("a1", f)), c.error) << c.name;
  }
}

TEST(StepAsk, BuildAndCheckJobs) {
  auto build = [](std::string path, FetchArgs f, std::vector<AskArtifact> artifacts) {
    return checkBuildJob("a1", BuildJob{"shop", std::move(path), "", std::move(f), std::move(artifacts), false, {}});
  };
  // With every artifact coming from elsewhere, the empty path and the empty fetch arguments are
  // not looked at.
  EXPECT_EQ(text(build("", {}, {{"image", "elsewhere"}, {"docs", "docs-seat"}})), "");
  EXPECT_EQ(text(build("", {}, {})), "delivery: the build ask a1 names no artifact");
  // The bad name is the second one, so the loop has to go past the first artifact; the names are
  // checked even though nothing is built from source.
  EXPECT_EQ(text(build("", {}, {{"image", "x"}, {"a b", "x"}})),
            "delivery: the artifact name \"a b\" holds a dot, a wildcard, whitespace or a character a key refuses");
  // One artifact without From among others is enough to demand a path. The fetch arguments are
  // valid here, so the path alone is at fault.
  EXPECT_EQ(text(build("", fetch(), {{"image", "x"}, {"bin", ""}})),
            "delivery: the build ask a1 names no directory (path) for the module shop");
  // With a path given, the check moves on to the empty fetch arguments and stops at the
  // repository.
  EXPECT_EQ(text(build("mods/shop", {}, {{"bin", ""}})), "delivery: the ask a1 fetches no repository <owner>/<name>");
  EXPECT_EQ(text(build("mods/shop", fetch(), {{"bin", ""}})), "");
  EXPECT_EQ(text(checkBuildJob("a1", BuildJob{"shop.api", "", "", {}, {{"bin", "x"}}, false, {}})),
            "delivery: the module name \"shop.api\" holds a dot, a wildcard, whitespace or a character a key refuses");

  auto check = [](std::vector<std::string> levels, FetchArgs f) {
    return checkCheckJob("a1", CheckJob{std::move(f), std::move(levels), false, "", "", ""});
  };
  EXPECT_EQ(text(check({"unit", "integration"}, fetch())), "");
  EXPECT_EQ(text(check({}, fetch())), "delivery: the check ask a1 names no level");
  // The fetch arguments are empty as well, yet the level is reported: levels are checked first,
  // each one, and with regard to case.
  EXPECT_EQ(text(check({"unit", "Unit"}, {})), "delivery: the level \"Unit\" is not unit or integration");
  EXPECT_EQ(text(check({"unit"}, fetch("app"))), "delivery: the ask a1 fetches no repository <owner>/<name>");
}

TEST(StepAsk, ComposeJob) {
  struct Case {
    std::string dir;
    std::string request;
    bool passes;
  };
  // The rows before the "[{}]" one vary the directory, the later ones the request. "a/../b",
  // "tools//composer" and "./tools" would all be changed by cleaning. "{} " may end in a space,
  // but " {}" may not begin with one, since the first character must be the brace.
  const Case cases[] = {
      {".", "{}", true},
      {"tools/composer", R"({"v":1})", true},
      {"tools/composer", "{} ", true},
      {"a/../b", "{}", false},
      {"/tools", "{}", false},
      {"../tools", "{}", false},
      {"..", "{}", false},
      {"tools/", "{}", false},
      {"tools//composer", "{}", false},
      {"./tools", "{}", false},
      {"", "{}", false},
      {".", "[{}]", false},
      {".", R"("{}")", false},
      {".", " {}", false},
      {".", "{", false},
      {".", "{}x", false},
      {".", "", false},
  };
  for (const auto& c : cases) {
    ComposeJob job{fetch(), c.dir, "./cmd/composer", Raw{c.request}, ""};
    std::string want;
    // A failing row with the request "{}" can only fail on its directory, so the expected message
    // is worked out from the request. A new failing row must keep to this: a bad directory goes
    // with exactly "{}", a bad request with a good directory.
    if (!c.passes && c.request == "{}") {
      want = "delivery: the compose ask a1 names no clean directory inside the repository (\"" + c.dir + "\")";
    } else if (!c.passes) {
      want = "delivery: the compose ask a1 holds no request object";
    }
    EXPECT_EQ(text(checkComposeJob("a1", job)), want) << c.dir << " " << c.request;
  }
  // The fetch arguments come first, the package before the request.
  EXPECT_EQ(text(checkComposeJob("a1", ComposeJob{fetch("app"), "", "", Raw{}, ""})),
            "delivery: the ask a1 fetches no repository <owner>/<name>");
  EXPECT_EQ(text(checkComposeJob("a1", ComposeJob{fetch(), ".", "", Raw{}, ""})),
            "delivery: the compose ask a1 names no package to build");
}

}  // namespace
}  // namespace vorl::sdk::delivery::buildrun
