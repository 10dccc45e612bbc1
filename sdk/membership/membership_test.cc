/*
 * Pins the subject strings and the exact JSON of the membership record, so a renamed key, a moved
 * field or a changed omission rule fails here. The record is written empty, then full and read
 * back, and after that loose and wrong input is read. The tests share no state.
 */
#include "sdk/membership/membership.h"

#include <gtest/gtest.h>

namespace vorl::sdk::membership {
namespace {

TEST(MembershipSubjects, NameTheIssueAndItsDirectRead) {
  EXPECT_EQ(Subject("n1", "web"), "vorl.assignment.n1.web");
  EXPECT_EQ(DirectGetSubject("n1", "web"), "$JS.API.DIRECT.GET.ASSIGNMENTS.vorl.assignment.n1.web");
}

// The members that are always written appear even when empty, a list that
// was never set as null; the rest are left out.
TEST(MembershipRecord, EmptyRecordWritesOnlyItsAlwaysWrittenMembers) {
  EXPECT_EQ(json::Marshal(Membership{}), R"({"node":"","module":"","serves":null,"emits":"","tools":""})");
}

TEST(MembershipRecord, FullRecordWritesEveryMemberInOrderAndReadsBack) {
  Membership m;
  m.Node = "n1";
  m.Module = "web";
  // The second entry has an empty queue, to show that the key is dropped for it.
  m.Serves = {{"vorl.mod.web.tool.>", "web"}, {"vorl.mod.web.call.>", ""}};
  m.Seats = {{"backup", "save", "vorl.seat.backup.call.save"}};
  m.Emits = "vorl.mod.web.event.>";
  m.Reaches = {{"db", {"query", "ping"}}};
  m.Tools = "vorl.mod.*.tool.>";
  // The space after the colon is deliberate: the expected text below has none, which shows that
  // writing compacts raw values.
  m.Receives = {{"db", json::Raw{R"({"port": 5432})"}}};
  m.Vorl = {"members"};
  // The two entries cover both omissions: the first writes and has no key, the second has a key
  // and leaves "writes" out.
  m.State = {{"cache", "web_cache", true, ""}, {"peer", "db_peer", false, "web.*"}};
  m.Logs = {{"access", "LOGS", "vorl.log.web.access", false}};
  // The optional must hold a value before the two lines below reach through it with an arrow.
  m.SeatTraffic = membership::SeatTraffic{};
  m.SeatTraffic->Workers = {{"BUILDS", "n1_web", "vorl.build.>"}};
  m.SeatTraffic->Kinds = {{"indexer", "git", "web", "n1", {}}};
  m.Streams = {{"EVENTS", {"started"}, "vorl.mod.web.event.>"}};
  m.Hears = {{"EVENTS", "n1_web_hears"}};
  m.Waits = {{"db.ready", "vorl.mod.db.event.ready"}};

  std::string text = json::Marshal(m).value();
  // ">" is written as \u003e, as the peers' writer does.
  EXPECT_EQ(
      text,
      R"({"node":"n1","module":"web",)"
      R"("serves":[{"subject":"vorl.mod.web.tool.\u003e","queue":"web"},{"subject":"vorl.mod.web.call.\u003e"}],)"
      R"("seats":[{"seat":"backup","verb":"save","subject":"vorl.seat.backup.call.save"}],)"
      R"("emits":"vorl.mod.web.event.\u003e","reaches":{"db":["query","ping"]},"tools":"vorl.mod.*.tool.\u003e",)"
      R"("receives":{"db":{"port":5432}},"vorl":["members"],)"
      R"("state":[{"name":"cache","bucket":"web_cache","writes":true},{"name":"peer","bucket":"db_peer","key":"web.*"}],)"
      R"("logs":[{"name":"access","stream":"LOGS","subject":"vorl.log.web.access","writes":false}],)"
      R"("seat-traffic":{"workers":[{"Stream":"BUILDS","Consumer":"n1_web","Filter":"vorl.build.\u003e"}],)"
      R"("kinds":[{"seat":"indexer","kind":"git","module":"web","node":"n1"}]},)"
      R"("streams":[{"stream":"EVENTS","events":["started"],"subject":"vorl.mod.web.event.\u003e"}],)"
      R"("hears":[{"stream":"EVENTS","consumer":"n1_web_hears"}],)"
      R"("waits":[{"event":"db.ready","subject":"vorl.mod.db.event.ready"}]})");

  Membership back;
  ASSERT_TRUE(json::Unmarshal(text, back).has_value());
  m.Receives["db"] = json::Raw{R"({"port":5432})"};  // read back as the compact text written
  EXPECT_EQ(back, m);
}

// "NODE" fills Node because keys match without regard to case, and "extra" is skipped without an
// error.
TEST(MembershipRecord, ReadingKeepsRawValuesAndIgnoresUnknownKeys) {
  Membership m;
  ASSERT_TRUE(
      json::Unmarshal(R"({"NODE":"n1","module":"web","extra":1,"receives":{"a":[1, 2.50],"b":null}})", m).has_value());
  EXPECT_EQ(m.Node, "n1");
  // Reading keeps the text inside the value untouched, with the space and the trailing zero of
  // 2.50; compacting happens on writing.
  EXPECT_EQ(m.Receives.at("a").text, "[1, 2.50]");
  // A null under a raw value is kept as the text "null" and its map entry stays.
  EXPECT_EQ(m.Receives.at("b").text, "null");
  EXPECT_FALSE(m.SeatTraffic.has_value());
}

TEST(MembershipRecord, NullIsAnEmptyMembershipAndAWrongTypeIsRefused) {
  Membership m;
  // A top-level null succeeds and leaves the record as it was constructed, so a caller can't tell
  // it from an empty object.
  ASSERT_TRUE(json::Unmarshal("null", m).has_value());
  EXPECT_EQ(m, Membership{});
  // A string in place of a list, a wrong type one level down, text that is not JSON, and a list in
  // place of the object.
  for (const char* bad : {R"({"serves":"everything"})", R"({"state":[{"writes":"yes"}]})", "not json", "[]"}) {
    Membership n;
    EXPECT_FALSE(json::Unmarshal(bad, n).has_value()) << bad;
  }
}

}  // namespace
}  // namespace vorl::sdk::membership
