/*
 * Checks the pruning of unknown manifest keys from whole documents down to the single steps. The
 * table tests split a document into raw top-level members, prune them and compare the removed
 * places, the fields still read or the error that ended the reading. The later tests build errors
 * and values by hand to pin how an unknown key is recognised, how deep a removal reaches and how
 * the notes are worded. The expected texts are exact, so a change in the JSON reader's wording
 * shows up here.
 */
#include "sdk/catalogue/document/unknown_fields.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "platform/fmt/fmt.h"
#include "platform/json/value.h"

namespace vorl::sdk::catalogue {
namespace {

using platform::fmt::Errorf;

// The top-level members of a document, name to raw text, as the manifest's
// reader hands them over.
std::map<std::string, std::string> membersOf(std::string_view doc) {
  // Raw texts are copied, so they outlive the parsed document. The map sorts the names, which is
  // why pruning meets "a" before "b" however the document orders them, and a repeated name keeps
  // its last value.
  Result<json::Document> parsed = json::ParseWholeView(doc);
  EXPECT_TRUE(parsed);
  std::map<std::string, std::string> members;
  for (json::Member m : parsed->Root().Members())
    members.insert_or_assign(std::string(m.key), std::string(m.value.Raw()));
  return members;
}

// An object member carrying n unknown keys k00, k01, ...
std::string claimWithUnknownKeys(int n) {
  // The claim stays open until the return adds its closing brace. Two digits keep name order equal
  // to number order up to k99; unpadded, k10 would sort before k2.
  std::string claim = R"({"name":"node-bar")";
  for (int i = 0; i < n; ++i) claim += platform::fmt::Sprintf(R"(,"k%02d":1)", i);
  return R"({"module":"m","claims":[)" + claim + "}]}";
}

TEST(PrunedFields, RemovesAsLittleAsItCanAndNamesEachPlace) {
  struct Case {
    std::string name;
    std::string doc;
    Texts removed;
    // What must still have been read.
    std::function<void(const Manifest&)> check;
  };
  // The removed places are listed in the order of removal, not of the document: the claim with y
  // before x loses x first, because that is the key the first error names. In the row with both
  // offers, taking colour from one offer leaves the other to raise the same text, so two removals
  // are recorded as the one place "provides….colour". The needs row shows that an old name is
  // dropped like any unknown key and its value is not carried over to own-secrets.
  const std::vector<Case> cases = {
      {"unknown top-level member",
       R"({"module":"m","colour":"red"})",
       {"colour"},
       [](const Manifest& m) { EXPECT_EQ(m.Module, "m"); }},
      {"two unknown top-level members go in name order",
       R"({"module":"m","b":1,"a":2})",
       {"a", "b"},
       [](const Manifest& m) { EXPECT_EQ(m.Module, "m"); }},
      {"inside the only offer",
       R"({"module":"m","provides":[{"name":"a","colour":"red"}]})",
       {"provides[0].colour"},
       [](const Manifest& m) { EXPECT_EQ(m.Provides.at(0).Name, "a"); }},
      {"inside the second offer",
       R"({"module":"m","provides":[{"name":"a"},{"name":"b","colour":"red"}]})",
       {"provides[1].colour"},
       [](const Manifest& m) { EXPECT_EQ(m.Provides.at(1).Name, "b"); }},
      // The error reads the same whichever offer holds the key, so no single
      // removal helps and every member of that name goes at once.
      {"in both offers",
       R"({"module":"m","provides":[{"name":"a","colour":"red"},{"name":"b","colour":{"colour":1}}]})",
       {"provides….colour"},
       [](const Manifest& m) { EXPECT_EQ(m.Provides.size(), 2u); }},
      {"in a setting",
       R"({"module":"m","settings":{"port":{"kind":"preference","colour":1}}})",
       {"settings.port.colour"},
       [](const Manifest& m) { EXPECT_EQ(m.Settings.at("port").Kind, "preference"); }},
      // Through the words of a member's own reader.
      {"in a log",
       R"({"module":"m","logs":["a",{"name":"b","colour":1}]})",
       {"logs[1].colour"},
       [](const Manifest& m) { EXPECT_EQ(m.Logs.at(1).Name, "b"); }},
      {"in an own secret",
       R"({"module":"m","own-secrets":{"db":{"path":"/p","colour":1}}})",
       {"own-secrets.db.colour"},
       [](const Manifest& m) { EXPECT_EQ(m.OwnSecrets.Entries.at("db").Path, "/p"); }},
      {"in a declared seat's verb",
       R"({"module":"m","seats":[{"name":"s","serves":["a",{"name":"b","optional":true}]}]})",
       {"seats[0].serves[1].optional"},
       [](const Manifest& m) { EXPECT_EQ(m.DefinesSeats.at(0).Serves.at(1).Name, "b"); }},
      // Fixing one unknown key uncovers the next, in the same member.
      {"two keys in one member",
       R"({"module":"m","claims":[{"name":"a","y":1,"x":2}]})",
       {"claims[0].x", "claims[0].y"},
       [](const Manifest& m) { EXPECT_EQ(m.Claims.at(0).Name, "a"); }},
      {"an unknown key beside a renamed one",
       R"({"module":"m","needs":{"db":"/p"}})",
       {"needs"},
       [](const Manifest& m) { EXPECT_TRUE(m.OwnSecrets.Entries.empty()); }},
      {"as many removals as a member may have",
       claimWithUnknownKeys(65),
       {},
       [](const Manifest& m) { EXPECT_EQ(m.Claims.at(0).Name, "node-bar"); }},
      // Numbers come back as they were written.
      {"numbers kept",
       R"({"module":"m","listens":[{"port":8080,"from":"vorl","colour":1e2}],"guards":[22]})",
       {"listens[0].colour"},
       [](const Manifest& m) {
         // Both numbers passed through the tree and were written out again before this decode;
         // guards took that way too, although nothing was removed from it.
         EXPECT_EQ(m.Listens.at(0).Port, 8080);
         EXPECT_EQ(m.Guards, std::vector<int64_t>{22});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Pruned> got = prunedFields(membersOf(c.doc));
    ASSERT_TRUE(got) << got.error().Text();
    Texts want = c.removed;
    // This row's places are generated here, k00 to k64, and the row is found by its name, so the
    // two strings must change together.
    if (c.name == "as many removals as a member may have") {
      for (int i = 0; i < 65; ++i) want.push_back(platform::fmt::Sprintf("claims[0].k%02d", i));
    }
    EXPECT_EQ(got->Removed, want);
    c.check(got->Fields);
  }
}

TEST(PrunedFields, FailsWithTheErrorThatStopsIt) {
  struct Case {
    std::string name;
    std::string doc;
    std::string err;
  };
  // In the last two rows colour is removed first, as it sorts before provides and logs, yet the
  // call still fails: a refusal that is no unknown key gives up the whole result, including what
  // was already pruned. In the first row k00 to k64 are gone when the limit is reached, so the
  // error names k65.
  const std::vector<Case> cases = {
      {"one removal too many", claimWithUnknownKeys(66), R"(json: unknown field "k65")"},
      {"a known member of the wrong type", R"({"colour":1,"module":"m","provides":5})",
       R"(json: cannot unmarshal number into field "provides" of type []object)"},
      {"a nested reader's own refusal", R"({"colour":1,"module":"m","logs":[{"name":"a","max-mib":0}]})",
       R"(log "a": max-mib is between 1 and 8192, not 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Pruned> got = prunedFields(membersOf(c.doc));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), c.err);
  }
  // The value is an unterminated string, so this fails while parsing, before any member is
  // decoded.
  EXPECT_FALSE(prunedFields({{"module", "\"m"}}));
}

TEST(UnknownFields, TypedUnknownLooksOnlyAtTheErrorsOwnText) {
  // Typing adds a payload and a cause but leaves the text alone, so messages read the same before
  // and after it.
  Error plain(R"(json: unknown field "x")");
  Error typed = typedUnknown(plain);
  ASSERT_NE(typed.Find<UnknownFieldError>(), nullptr);
  EXPECT_EQ(typed.Find<UnknownFieldError>()->Field, "x");
  EXPECT_EQ(typed.Text(), plain.Text());
  ASSERT_NE(typed.Cause(), nullptr);
  EXPECT_EQ(typed.Cause()->Text(), plain.Text());

  // Words of its own before the text: left as it is, and found only when the
  // error wraps a typed one.
  Error worded(R"(requires[0]: json: unknown field "x")");
  EXPECT_EQ(typedUnknown(worded).Find<UnknownFieldError>(), nullptr);
  EXPECT_EQ(asUnknownField(worded), std::nullopt);
  // Here the same kind of prefix is put on by wrapping, so the payload is still reachable through
  // the cause.
  EXPECT_EQ(asUnknownField(Errorf("requires[%d]: %w", 0, typed)), "x");
  EXPECT_EQ(asUnknownField(plain), "x");
  // An empty key name is still a found key; callers must test the optional, not the string.
  EXPECT_EQ(asUnknownField(Error(R"(json: unknown field "")")), "");
  EXPECT_EQ(asUnknownField(Error("json: unknown field x")), std::nullopt);
}

TEST(UnknownFields, RemoveEveryReachesEveryDepth) {
  Result<json::Document> doc =
      json::ParseWholeView(R"({"x":1,"list":[{"x":2,"y":3},{"z":{"x":4,"w":[{"x":5}]}}],"x2":6})");
  ASSERT_TRUE(doc);
  json::Any value = *json::ToAny(doc->Root(), json::Numbers::Literal);
  // The four are at the top, in the first list item, in z and in the object inside w. The names
  // must match exactly, so x2 stays, and the emptied object is kept in its list.
  EXPECT_EQ(removeEvery(value, "x"), 4u);
  EXPECT_EQ(json::ToJson(value), R"({"list":[{"y":3},{"z":{"w":[{}]}}],"x2":6})");
  // A text equal to the key is a value and not a member, so nothing is removed.
  json::Any text = json::Any::String("x");
  EXPECT_EQ(removeEvery(text, "x"), 0u);
}

TEST(UnknownFields, NotesAndTheRenameRefusal) {
  Error first(R"(json: unknown field "needs")");
  std::string note = readWithoutNote(first, {"needs", "provides[0].colour"});
  EXPECT_EQ(note, R"(json: unknown field "needs" (read without needs, provides[0].colour))");
  EXPECT_EQ(readNoFurtherNote(first, Error(R"(json: unknown field "k65")")),
            R"(json: unknown field "needs" (read no further: json: unknown field "k65"))");

  // The refusal is built from the finished note, and its cause keeps that whole text. The match
  // comes from the quoted "needs" in the first error, as the list of removed places has no quotes.
  // The new name comes from the vocabulary table, so this test depends on that entry.
  std::optional<Error> refusal = renamedKeyRefusal(Error(note));
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->Text(), R"(this manifest says "needs", which is now called "own-secrets": )" + note);
  ASSERT_NE(refusal->Cause(), nullptr);
  EXPECT_EQ(refusal->Cause()->Text(), note);

  EXPECT_FALSE(renamedKeyRefusal(Error(R"(json: unknown field "colour" (read without colour))")));
  // Only the key between double quotes counts.
  EXPECT_FALSE(renamedKeyRefusal(Error(R"(json: unknown field "needsx" (read without needsx))")));
  // The word needs appears here without quotes, so ordinary prose about needs raises no refusal.
  EXPECT_FALSE(renamedKeyRefusal(Error("the needs of the module")));
}

}  // namespace
}  // namespace vorl::sdk::catalogue
