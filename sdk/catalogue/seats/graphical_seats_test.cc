/*
 * Checks the bar block's rules and the session seat list against fixed documents and texts. Blocks
 * are written as JSON and decoded first, so the cases go through the same number and null handling
 * as real input. Problem texts are compared in full, so a reworded message has to change here too,
 * and the examples and the bar seat are reached by position.
 */
#include "sdk/catalogue/seats/graphical_seats.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/json/codec.h"
#include "sdk/catalogue/document/internal.h"

namespace vorl::sdk::catalogue {
namespace {

// Uses EXPECT since a function that returns a value cannot use ASSERT; a document that fails to
// decode is named, and the test goes on with what was decoded.
Values blockOf(const std::string& doc) {
  Values v;
  EXPECT_TRUE(json::Unmarshal(doc, v)) << doc;
  return v;
}

// Sorting both sides makes the comparison ignore the order of the problems while still counting
// duplicates. The list comes in by value, so the caller's stays as it was.
Texts sorted(Texts t) {
  std::sort(t.begin(), t.end());
  return t;
}

TEST(BarBlock, ProblemsOfOneBlock) {
  const std::string seconds = "a command block's interval is a whole number of seconds from 1 to 86400";
  const std::string needsCommand = "a command block needs the option command";
  struct Case {
    std::string doc;
    Texts problems;
  };
  // The interval cases sit on both sides of each limit: 1 and 86400 pass, 0 and 86401 fail. Others
  // show where the check stops early, as with options set to null.
  const std::vector<Case> cases = {
      {R"({"bar":"top","place":"status","shows":"battery"})", {}},
      {R"({"shows":"command","options":{"command":"date","interval":1}})", {}},
      {R"({"shows":"command","options":{"command":"date","interval":86400}})", {}},
      {R"({"shows":"command","options":{"command":"date","interval":1e2}})", {}},
      {R"({"shows":"command"})", {needsCommand, "a command block needs the option interval"}},
      {R"({"shows":"command","options":{"command":"date","interval":0}})", {seconds}},
      {R"({"shows":"command","options":{"command":"date","interval":2.5}})", {seconds}},
      {R"({"shows":"command","options":{"command":"date","interval":"5"}})", {seconds}},
      {R"({"shows":"command","options":{"command":"date","interval":86401}})", {seconds}},
      {R"({"shows":"command","options":{"command":7,"interval":5}})", {"a command block's command is text"}},
      {R"({"shows":"battery","options":{"device":"  \t"}})", {"a battery block's device is text"}},
      {R"({"shows":"battery","options":{"state":"x"}})", {R"(a battery block has no option "state"; it takes device)"}},
      {R"({"shows":"state","options":{"state":"power.draw","device":"x"}})",
       {R"(a state block has no option "device"; it takes key or state)"}},
      // The kind is unknown: only that is said of the options.
      {R"({"shows":"clock","options":5,"colour":"red"})",
       {R"(a block has no field "colour"; it has bar, place, order, shows and options)",
        "a block shows clock; it shows one of battery, command, state"}},
      {R"({"bar":"top"})", {"a block shows <nil>; it shows one of battery, command, state"}},
      {R"({"shows":["state"]})", {"a block shows [state]; it shows one of battery, command, state"}},
      {R"({"shows":"state","options":[]})", {"a block's options are an object"}},
      {R"({"shows":"state","options":null,"extra":1})",
       {R"(a block has no field "extra"; it has bar, place, order, shows and options)",
        "a block's options are an object"}},
  };
  // The trace adds the document to a failure, since the cases share one line of code.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(sorted(barBlockProblems(blockOf(c.doc))), sorted(c.problems));
  }
}

TEST(BarBlock, ShapeExamplesPassAndStateBlocksShowTheirRead) {
  std::shared_ptr<const Shape> shape = barBlockShape();
  // ASSERT stops the test before the indexing below could run past a shorter list.
  ASSERT_EQ(shape->Places.size(), 2u);
  EXPECT_EQ(shape->Places[0].Field, "bar");
  EXPECT_EQ(shape->Places[0].Values, (Texts{"bottom", "top"}));
  EXPECT_EQ(shape->Places[1].Field, "place");
  EXPECT_EQ(shape->Places[1].Values, (Texts{"resources", "status"}));
  EXPECT_EQ(shape->Order, "order");
  EXPECT_TRUE(shape->Text);
  ASSERT_EQ(shape->Examples.size(), 5u);
  // Holds the examples to the rules they illustrate: each must pass the shape's own check without
  // a problem.
  for (const Values& example : shape->Examples) {
    SCOPED_TRACE(*toJson(example));
    EXPECT_EQ(example.at("bar").AsString(), "bottom");
    EXPECT_TRUE(shape->Check(example).empty());
  }
  // Pins the written form: members come out in name order and the interval is a bare 5, without
  // quotes.
  EXPECT_EQ(
      *toJson(shape->Examples[2]),
      R"({"bar":"bottom","options":{"command":"echo \"a line\"","interval":5},"place":"status","shows":"command"})");

  // The last example names a key and the one before it does not, so the pair covers a filled and
  // an empty Key.
  std::vector<StateRead> reads = shape->Reads(shape->Examples[4]);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].Read, "power.draw");
  EXPECT_EQ(reads[0].Key, "a-machine");
  reads = shape->Reads(shape->Examples[3]);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].Key, "");
  // Four ways to show no state: an empty name, another kind, options that are a list, and a name
  // that is a number.
  for (const std::string doc : {R"({"shows":"state","options":{"state":""}})", R"({"shows":"battery"})",
                                R"({"shows":"state","options":[1]})", R"({"shows":"state","options":{"state":3}})"}) {
    EXPECT_TRUE(barBlockReads(blockOf(doc)).empty()) << doc;
  }
}

TEST(GraphicalSessionSeats, ElevenNodeSeatsAndTheirKinds) {
  std::vector<Seat> seats = graphicalSessionSeats();
  ASSERT_EQ(seats.size(), 11u);
  EXPECT_EQ(seats.front().Name, "node-login-manager");
  EXPECT_EQ(seats.back().Name, "node-secret-service");
  // These properties are left at their defaults by the code under test, so a seat that starts to
  // set one fails here.
  for (const Seat& s : seats) {
    SCOPED_TRACE(s.Name);
    EXPECT_EQ(s.Scope, "node");
    EXPECT_FALSE(s.Replicated || s.PulledByKind);
    EXPECT_TRUE(s.Delivers.empty() && s.Accepts.empty() && s.Emits.empty() && s.Paths.empty());
  }
  // at(0) throws when the bar receives nothing, where plain indexing would be undefined.
  const Receivable& block = seats[8].Receives.at(0);
  EXPECT_EQ(seats[8].Name, "node-bar");
  EXPECT_EQ(block.Kind, "block");
  EXPECT_TRUE(block.Offered);
  // The shape is followed on the next line, so a null one has to end the test here.
  ASSERT_NE(block.Shape, nullptr);
  EXPECT_EQ(block.Shape->Examples.size(), 5u);
}

}  // namespace
}  // namespace vorl::sdk::catalogue
