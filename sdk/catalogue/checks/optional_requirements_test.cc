/*
 * Holds the checks of optional requirements to their exact sentences, from the lists of names
 * through a file's condition to the placeholders in its content. Most cases wrap one resource in
 * the same small module, which requires db firmly and mq optionally, and compare the full result.
 * Several resources break more than one rule on purpose, to show which sentence wins and what is
 * then left unread.
 */
#include "sdk/catalogue/checks/optional_requirements.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

// Module m requires db (hard) and mq (optional), with the resources given.
Manifest requiringOf(std::string_view resources, std::string_view more = "") {
  // The text in more goes inside the manifest's object, straight after the resources, so it has to
  // begin with a comma.
  Manifest m = manifestOf(R"({"module":"m","requires":["db","mq"],"resources":)" + std::string(resources) +
                          std::string(more) + "}");
  // Set on the parsed manifest, which leaves the JSON above with a plain list of names.
  m.OptionalRequires["mq"] = true;
  return m;
}

TEST(OptionalProblems, RequirementsNamedOnceAndRequired) {
  Manifest m = manifestOf(R"({"module":"m","requires":["a","a","b","b","b"]})");
  // The entry y is marked false and draws no sentence although it is not required, so only names
  // marked true count as optional. The hard requirement a is named twice without complaint, and b,
  // named three times, is reported twice.
  m.OptionalRequires = {{"b", true}, {"x", true}, {"y", false}};
  EXPECT_EQ(OptionalProblems(m), (Texts{"m requires \"b\" twice; say it once, optional or not",
                                        "m requires \"b\" twice; say it once, optional or not",
                                        "m says \"x\" is optional in optional-requires and does not require it"}));
}

TEST(OptionalProblems, AManifestWithManyOptionalRequirements) {
  // Large enough that looking each optional name up in the list of
  // requirements (as an earlier version did) would take many seconds.
  constexpr int kNames = 200000;
  // The condition names r7, which exists only once the loop below has run, so the resource is
  // accepted only if its name is looked up among the names added there.
  Manifest m = manifestOf(R"({"module":"m","resources":[{"id":"f","type":"file","only-when-bound":"r7"}]})");
  for (int i = 0; i < kNames; ++i) {
    m.Requires.push_back("r" + std::to_string(i));
    m.OptionalRequires["r" + std::to_string(i)] = true;
  }
  // The one name that is not required proves that the optional list was really walked; without it
  // an empty result would also pass.
  m.OptionalRequires["stray"] = true;
  EXPECT_EQ(OptionalProblems(m), Texts{"m says \"stray\" is optional in optional-requires and does not require it"});
}

TEST(OptionalProblems, OnlyWhenBoundNamesAnOptionalRequirementOfAFile) {
  struct Case {
    std::string resource;
    Texts problems;
  };
  // Two of the files also hold ${bound:mq:host}, which would be reported by itself; a single
  // sentence shows that a faulty condition stops the content check. The service names mq, a valid
  // choice, and is refused all the same because the kind is tested before the name. Values print
  // as the formatter's %v gives them: an id of 1e6 as 1e+06, a missing id or type as <nil>, and an
  // empty string as nothing, which leaves the blank before the semicolon.
  const std::vector<Case> cases = {
      {R"({"id":"f","type":"file","only-when-bound":"mq"})", {}},
      {R"({"id":"f","type":"file","only-when-bound":true,"content":"${bound:mq:host}"})",
       {"m's resource f says only-when-bound true; it names one requirement the module requires optionally"}},
      {R"({"id":"f","type":"file","only-when-bound":""})",
       {"m's resource f says only-when-bound ; it names one requirement the module requires optionally"}},
      {R"({"id":"f","type":"file","only-when-bound":null})",
       {"m's resource f says only-when-bound <nil>; it names one requirement the module requires optionally"}},
      {R"({"id":1e6,"type":"service","only-when-bound":"mq"})",
       {"m's resource 1e+06 is a service and says only-when-bound: only a file is left out while a requirement is "
        "absent (dalme/hq ADR 0330 §5)"}},
      {R"({"only-when-bound":"mq"})",
       {"m's resource <nil> is a <nil> and says only-when-bound: only a file is left out while a requirement is "
        "absent (dalme/hq ADR 0330 §5)"}},
      {R"({"id":"f","type":"file","only-when-bound":"z"})",
       {"m's resource f is delivered only when \"z\" is bound, and m does not require it"}},
      {R"({"id":"f","type":"file","only-when-bound":"db","content":"${bound:mq:host}"})",
       {"m's resource f is delivered only when \"db\" is bound, which is a hard requirement and always bound: mark the "
        "requirement optional, or drop only-when-bound"}},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ does not end the loop, so the trace is what tells a reader which resource failed.
    SCOPED_TRACE(c.resource);
    EXPECT_EQ(OptionalProblems(requiringOf("[" + c.resource + "]")), c.problems);
  }
}

TEST(OptionalProblems, AFilesPlaceholdersOfAnAbsentRequirement) {
  // Shared by the cases below that expect this sentence, one of which expects it twice because the
  // same placeholder occurs twice.
  const std::string emptyWhileAbsent =
      "m's resource f says ${bound:mq:host}, and \"mq\" is optional: while it is absent this would be empty. Name its "
      "value then — ${bound:mq:host|default:<value>} — or deliver the file only while it is bound, with "
      "\"only-when-bound\": \"mq\" (dalme/hq ADR 0330 §4)";
  struct Case {
    std::string resource;
    Texts problems;
  };
  // The cases come in pairs around one placeholder: bare, it is reported; with a default, or in a
  // file delivered only while mq is bound, it is not. For db it is the reverse: the bare form is
  // right and the default is the problem. The secret cases show that mq and mq-ro are told apart,
  // each with its own sentence, and that the credential of db, a hard requirement, may be used
  // freely.
  const std::vector<Case> cases = {
      {R"({"id":"f","type":"file","content":"h=${bound:mq:host}"})", {emptyWhileAbsent}},
      {R"({"id":"f","type":"file","content":"h=${bound:mq:host}","only-when-bound":"mq"})", {}},
      {R"({"id":"f","type":"file","content":"h=${bound:mq:host|default:localhost}"})", {}},
      // Each placeholder speaks, in order.
      {R"({"id":"f","type":"file","content":"${bound:mq:host}:${bound:mq:host}"})",
       {emptyWhileAbsent, emptyWhileAbsent}},
      {R"({"id":"f","type":"file","content":"${bound:db:host|default:x} ${bound:zz:port|default:1}"})",
       {"m's resource f gives ${bound:db:host} a default, and \"db\" is a hard requirement, always bound: a default it "
        "never renders only misleads a reader",
        "m's resource f gives ${bound:zz:port} a default, and \"zz\" is a hard requirement, always bound: a default "
        "it never renders only misleads a reader"}},
      {R"({"id":"f","type":"file","content":"${bound:db:host}"})", {}},
      // Only a file's text content is looked at.
      {R"({"id":"f","type":"service","content":"${bound:mq:host}"})", {}},
      {R"({"id":"f","type":"file","content":["${bound:mq:host}"]})", {}},
      {R"({"id":"f","type":"file","content":"${secret:mq} ${secret:mq-ro} ${secret:db}"})",
       {"m's resource f says ${secret:mq}, the credential of \"mq\", which is optional and not delivered while absent: "
        "deliver the file only while it is bound, with \"only-when-bound\": \"mq\" (dalme/hq ADR 0330 §6)",
        "m's resource f says ${secret:mq-ro}, the credential of \"mq\", which is optional and not delivered while "
        "absent: deliver the file only while it is bound, with \"only-when-bound\": \"mq\" (dalme/hq ADR 0330 §6)"}},
      {R"({"id":"f","type":"file","content":"${secret:mq} ${secret:mq-ro}","only-when-bound":"mq"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource);
    Manifest m = requiringOf("[" + c.resource + "]");
    // Gives mq a second credential, mq-ro, beside the one that bears its own name. It is added for
    // every case but matters only to those whose content holds a secret placeholder.
    m.SecretsMany["mq"] = {{"mq-ro", "/run/ro"}};
    EXPECT_EQ(OptionalProblems(m), c.problems);
  }
}

}  // namespace
}  // namespace vorl::sdk::catalogue
