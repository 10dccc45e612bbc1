/*
 * Pins down the data section from its smallest part to its largest: the texts of durations, the
 * forms of a backup, the rules for one item, and the lookups over a whole manifest. Most tests are
 * tables of cases run through one loop, with a trace that names the failing case. The error
 * sentences are compared in full, so rewording one in the code means changing it here. Helpers
 * build items and backups directly where JSON is not what is being tested.
 */
#include "sdk/catalogue/document/data.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "sdk/catalogue/document/internal.h"
#include "sdk/catalogue/model/fields.h"
#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

using platform::clock::Hour;
using platform::clock::Minute;

// Sets the flags and texts without any check, so it can also build combinations that the JSON
// reader would never produce.
DataBackup backupOf(bool copy, bool none, std::string dump = "", std::string into = "") {
  DataBackup b;
  b.Copy = copy;
  b.None = none;
  b.Dump = std::move(dump);
  b.Into = std::move(into);
  return b;
}
// These two are shared by the tests of reading and of protection and stand for the two word forms.
const DataBackup kCopy = backupOf(true, false);
const DataBackup kNone = backupOf(false, true);

// The two endings keep the two readers apart: a text that ends in "d" must fail with the sentence
// about days, any other with the one about durations.
TEST(DataDuration, ReadsDaysAndDurationsWithTheirOwnSentences) {
  const std::string days = " is not a number of days";
  const std::string duration = " is not a duration (48h, 90m, 7d)";
  struct Case {
    std::string text;
    Duration want;
    std::string err;  // empty when the text reads
  };
  // White space around the text is dropped before it is quoted, so " 7 d " is reported as "7 d";
  // the space inside remains and is what makes it fail. A bare "0" is refused just as "0s" is,
  // while the empty text reads as zero.
  const std::vector<Case> cases = {
      {"", Duration{}, ""},
      {" \t ", Duration{}, ""},
      {"7d", Hour * 168, ""},
      {" 7d\n", Hour * 168, ""},
      {"+7d", Hour * 168, ""},
      {"007d", Hour * 168, ""},
      {"48h", Hour * 48, ""},
      {"90m", Minute * 90, ""},
      {" 1h30m ", Minute * 90, ""},
      {"0d", {}, R"("0d")" + days},
      {"-2d", {}, R"("-2d")" + days},
      {"d", {}, R"("d")" + days},
      {"+d", {}, R"("+d")" + days},
      {"1.5d", {}, R"("1.5d")" + days},
      {" 7 d ", {}, R"("7 d")" + days},
      {"--7d", {}, R"("--7d")" + days},
      {"99999999999999999999d", {}, R"("99999999999999999999d")" + days},
      // A count of days whose duration does not fit is refused, not wrapped.
      {"106752d", {}, R"("106752d")" + days},
      {"0s", {}, R"("0s")" + duration},
      {"0", {}, R"("0")" + duration},
      {"-5m", {}, R"("-5m")" + duration},
      {"7D", {}, R"("7D")" + duration},
      {"weekly", {}, R"("weekly")" + duration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Duration> read = ParseDataDuration(c.text);
    if (c.err.empty()) {
      // The ASSERTs here and below guard the next line, which reads the value or the error and may
      // do so only when there is one.
      ASSERT_TRUE(read) << read.error().Text();
      EXPECT_EQ(*read, c.want);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().Text(), c.err);
    }
  }
  // The largest count of days that fits.
  EXPECT_EQ(*ParseDataDuration("106751d"), Hour * 24 * 106751);
}

// Reads each document and writes it again. The written text can differ from the one read: names
// come out in lower case and a missing into comes out as an empty string.
TEST(DataBackup, ReadsAWordOrADumpAndWritesTheSameForm) {
  struct Case {
    std::string doc;
    DataBackup want;
    std::string written;
  };
  // An empty object is accepted as a backup with neither word nor dump. It is still written as an
  // object, not as a word.
  const std::vector<Case> cases = {
      {R"("copy")", kCopy, R"("copy")"},
      {R"( "none" )", kNone, R"("none")"},
      {R"({"dump":"pg_dump shop","into":"dumps"})", backupOf(false, false, "pg_dump shop", "dumps"),
       R"({"dump":"pg_dump shop","into":"dumps"})"},
      // Names match without case; both members are always written.
      {R"({"DUMP":"pg_dump shop"})", backupOf(false, false, "pg_dump shop"), R"({"dump":"pg_dump shop","into":""})"},
      {"{}", DataBackup{}, R"({"dump":"","into":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    DataBackup backup;
    ASSERT_TRUE(json::Unmarshal(c.doc, backup));
    EXPECT_EQ(backup, c.want);
    EXPECT_EQ(*toJson(backup), c.written);
  }
}

// A wrong word, a wrong member and a wrong JSON type all begin with the same sentence about the
// allowed forms and differ only in what follows it.
TEST(DataBackup, RefusesOtherWordsAndMembers) {
  const std::string form = R"(a data item's backup is "copy", "none" or {dump, into})";
  // The last value of a case is the unknown member that has to be found in the error. Only the
  // document with an extra "item" has one; a member of the wrong type is not an unknown member.
  const std::vector<RefusedDoc> cases = {
      {R"("Copy")", form + R"(, not "Copy")", std::nullopt},
      {R"("daily")", form + R"(, not "daily")", std::nullopt},
      {"null", form + R"(, not "")", std::nullopt},
      {R"({"dump":"pg_dump shop","item":"orders"})", form + R"(: json: unknown field "item")", "item"},
      {R"({"dump":1})", form + R"(: json: cannot unmarshal number into field "dump" of type string)", std::nullopt},
      {"true", form + ": json: cannot unmarshal bool into value of type object", std::nullopt},
  };
  for (const RefusedDoc& r : cases) expectRefused<DataBackup>(r);
}

// Inside an item, a null backup means none is stated, although null read directly as a backup is
// refused.
TEST(DataBackup, ShortFormsTravelInsideAManifest) {
  const std::string doc =
      R"({"module":"m","data":{"own":[{"id":"a","path":"${dir:data}","class":"valuable","backup":"copy"},)"
      R"({"id":"b","path":"${dir:data}/b","class":"cache","backup":"none"},)"
      R"({"id":"c","path":"${access:media}","class":"irreplaceable","backup":{"dump":"x","into":"a"}},)"
      R"({"id":"d","path":"${dir:data}/d","class":"rebuildable","backup":null}]}})";
  Manifest m;
  Status st = decodeFields(doc, m);
  ASSERT_TRUE(st) << st.error().Text();
  // An ASSERT, because the lines below index the items up to the fourth.
  ASSERT_EQ(DataItems(m).size(), 4u);
  EXPECT_TRUE(DataItems(m)[0].Backup->Copy);
  EXPECT_TRUE(DataItems(m)[1].Backup->None);
  EXPECT_TRUE(IsDump(DataItems(m)[2].Backup));
  EXPECT_FALSE(IsDump(DataItems(m)[0].Backup));
  EXPECT_FALSE(DataItems(m)[3].Backup.has_value());
  EXPECT_FALSE(IsDump(DataItems(m)[3].Backup));
  // Everything comes back as it was read except the null backup, which is not written at all. The
  // 14 is the length of the cut text, from its comma to the end of null.
  EXPECT_EQ(*marshalFields(m), std::string(doc).replace(doc.find(R"(,"backup":null)"), 14, ""));

  // The backup's refusal ends the decode, and an unknown member inside it
  // stays findable for the reader that prunes it.
  Status refused = decodeFields(R"({"module":"m","data":{"own":[{"id":"a","backup":{"dump":"x","item":"a"}}]}})", m);
  ASSERT_FALSE(refused);
  EXPECT_EQ(asUnknownField(refused.error()), "item");
}

// Every item gets the id "x", so a test that needs to tell items apart has to change it.
DataItem item(std::string cls, std::optional<DataBackup> backup, std::string redundancy) {
  DataItem i;
  i.ID = "x";
  i.Class = std::move(cls);
  i.Backup = std::move(backup);
  i.Redundancy = std::move(redundancy);
  return i;
}

// Protection is checked beside BackedUp because it is built on it: a wrong answer in the second
// usually shows in the first as well.
TEST(DataItem, BackedUpAndProtection) {
  struct Case {
    std::string name;
    DataItem item;
    bool backedUp;
    std::string protection;
  };
  const DataBackup dump = backupOf(false, false, "x", "y");
  // The pairs to compare are the two caches, where stating a copy turns the answer around, and the
  // two items with a replica, where a stated copy adds the backup that redundancy alone would have
  // made unnecessary. A stated "none" wins over the class, even for irreplaceable data.
  const std::vector<Case> cases = {
      {"no backup, no redundancy", item("valuable", std::nullopt, ""), true, "backup"},
      {"an unknown class is backed up", item("", std::nullopt, ""), true, "backup"},
      {"a cache without a backup", item("cache", std::nullopt, ""), false, "none"},
      {"a cache copied", item("cache", kCopy, ""), true, "backup"},
      {"none whatever the class", item("irreplaceable", kNone, ""), false, "none"},
      {"redundancy alone", item("valuable", std::nullopt, "a replica"), false, "redundancy"},
      {"a copy and redundancy", item("valuable", kCopy, "a replica"), true, "backup+redundancy"},
      {"a dump", item("irreplaceable", dump, ""), true, "backup"},
      {"none with redundancy", item("valuable", kNone, "a replica"), false, "redundancy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BackedUp(c.item), c.backedUp);
    EXPECT_EQ(Protection(c.item), c.protection);
  }
}

// The fallbacks differ on purpose of the rule: an unreadable within gives 48 hours, an unreadable
// active gives zero, which is the same as not stated.
TEST(DataItem, DurationsMeasureAndOwnershipFallBackAsStated) {
  struct Case {
    std::string within;
    std::string active;
    Duration backupWithin;
    Duration activeWithin;
  };
  // The case "0d" and "-1h" shows that refused amounts are treated like unreadable words, not
  // passed on as zero or negative bounds.
  const std::vector<Case> cases = {
      {"", "", Hour * 48, Duration{}},      {"3d", "90m", Hour * 72, Minute * 90},
      {"12h", "2d", Hour * 12, Hour * 48},  {"soon", "often", Hour * 48, Duration{}},
      {"0d", "-1h", Hour * 48, Duration{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.within + " / " + c.active);
    DataItem i;
    i.Within = c.within;
    i.Active = c.active;
    EXPECT_EQ(BackupWithin(i), c.backupWithin);
    EXPECT_EQ(ActiveWithin(i), c.activeWithin);
  }
  DataItem i;
  EXPECT_EQ(MeasuredBy(i), "walk");
  i.Measure = "dataset";
  EXPECT_EQ(MeasuredBy(i), "dataset");
  i.Path = "${dir:data}/orders";
  EXPECT_TRUE(OwnedByModule(i));
  i.Path = "${access:media}/orders";
  EXPECT_FALSE(OwnedByModule(i));
  // The placeholder has to stand at the very start of the path; one further in does not make the
  // item the module's own.
  i.Path = "/srv/${dir:data}";
  EXPECT_FALSE(OwnedByModule(i));
}

// One column serves both Retires and Watched, so the test fails if the two ever part.
TEST(DataClass, WhatEachClassKeepsRetiresAndWatches) {
  struct Case {
    std::string dataClass;
    bool keeps;
    bool retires;
  };
  // Rebuildable data is the one class that is kept but not retired. "Valuable" with a capital
  // counts as an unknown word, since classes are compared exactly.
  const std::vector<Case> cases = {
      {"irreplaceable", true, true}, {"valuable", true, true},   {"rebuildable", true, false}, {"cache", false, false},
      {"none", false, false},        {"Valuable", false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataClass);
    EXPECT_EQ(keepsByClass(c.dataClass), c.keeps);
    EXPECT_EQ(Retires(c.dataClass), c.retires);
    EXPECT_EQ(Watched(c.dataClass), c.retires);
  }
}

// The bare manifest has no data section at all, so these calls would fail at once if a lookup read
// the section without asking whether it is there.
TEST(DataSection, LookupsAnswerForAnAbsentSectionAsForAnEmptyOne) {
  Manifest bare;
  EXPECT_TRUE(DataItems(bare).empty());
  EXPECT_EQ(DataItemOf(bare, "a"), nullptr);
  EXPECT_EQ(ConsumerDataOf(bare, "api"), nullptr);
  EXPECT_EQ(KeptByOf(bare, "db"), nullptr);
  EXPECT_FALSE(NeedsBackupHolder(bare));

  Manifest m;
  m.Data.emplace();
  m.Data->Own = {item("valuable", std::nullopt, ""), item("irreplaceable", std::nullopt, ""),
                 item("cache", std::nullopt, "")};
  // Leaves the first and the third item sharing the id "x", which the check for the first match
  // needs.
  m.Data->Own[1].ID = "y";
  m.Data->Consumers["api"] = ConsumerData{"valuable", "x", ""};
  m.Data->KeptBy["db"] = KeptData{"rebuildable", "prices"};
  // Of two items with one id, the first.
  ASSERT_NE(DataItemOf(m, "x"), nullptr);
  EXPECT_EQ(DataItemOf(m, "x")->Class, "valuable");
  EXPECT_EQ(DataItemOf(m, "y")->Class, "irreplaceable");
  EXPECT_EQ(DataItemOf(m, "X"), nullptr);
  EXPECT_EQ(ConsumerDataOf(m, "api")->In, "x");
  EXPECT_EQ(ConsumerDataOf(m, "db"), nullptr);
  EXPECT_EQ(KeptByOf(m, "db")->Why, "prices");
  EXPECT_TRUE(NeedsBackupHolder(m));
  // With the only irreplaceable item misspelt by a capital letter, no backup holder is needed any
  // more.
  m.Data->Own[1].Class = "Irreplaceable";
  EXPECT_FALSE(NeedsBackupHolder(m));
}

// The rules are tried in the order of consumers entry, offer, grant; the cases set a stronger rule
// against a weaker one that says the opposite, so swapping two of them fails.
TEST(DataSection, KeepsConsumerDataTakesTheFirstRuleThatApplies) {
  auto offer = [](std::string name, std::optional<bool> keeps) {
    Offer o;
    o.Name = std::move(name);
    o.KeepsConsumerData = keeps;
    return o;
  };
  // An absent consumersClass means that no entry is made, which differs from an entry with an
  // empty class: that one would decide the answer as not kept.
  struct Case {
    std::string name;
    std::optional<std::string> consumersClass;
    std::vector<Offer> provides;
    bool grants;
    bool keeps;
  };
  const std::vector<Case> cases = {
      {"a cache entry outweighs the offer", "cache", {offer("api", true)}, true, false},
      {"a valuable entry outweighs the offer", "valuable", {offer("api", false)}, false, true},
      {"the offer's false outweighs the grant", std::nullopt, {offer("api", false)}, true, false},
      {"an offer that does not say is skipped",
       std::nullopt,
       {offer("api", std::nullopt), offer("api", true)},
       false,
       true},
      {"another provision's offer is not looked at", std::nullopt, {offer("web", true)}, false, false},
      {"the grant when nothing else says", std::nullopt, {offer("api", std::nullopt)}, true, true},
      {"nothing says", std::nullopt, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest m;
    m.Provides = c.provides;
    if (c.consumersClass) {
      m.Data.emplace();
      m.Data->Consumers["api"].Class = *c.consumersClass;
    }
    // The rule asks only whether the provision has a grant, so the path is arbitrary.
    if (c.grants) m.Grants["api"] = "/srv/grant";
    EXPECT_EQ(KeepsConsumerData(m, "api"), c.keeps);
  }
}

}  // namespace
}  // namespace vorl::sdk::catalogue
