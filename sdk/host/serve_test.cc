/*
 * Runs ServeOn over pipes, mainly through ScriptedHost, and compares the lines it writes back.
 * Requests the reader answers itself go through exchange, where a sentinel ping shows that nothing
 * extra was written. Requests answered from tasks are sent one at a time or matched without regard
 * to order. Tests of overtaking, thread limits and the end of input hold tool calls on latches
 * until the test lets them go. The environment variable, the thread limit and the current channel
 * are shared by the whole process, so tests set, restore or replace them.
 */
#include "sdk/host/serve.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <set>
#include <string>
#include <vector>

#include "platform/task/task.h"
#include "sdk/host/scripted_host_test.h"

namespace vorl::sdk {
namespace {

using namespace std::chrono_literals;
using hosttest::ScriptedHost;

// Every line of a case goes in; the lines it must bring back come before
// the answer to a following sentinel ping, because the reader answers
// these requests itself in line order.
struct Exchange {
  std::string in;
  // Empty when the line must bring no answer; the sentinel's answer then comes first.
  std::vector<std::string> out;
};

void exchange(ScriptedHost& host, const std::vector<Exchange>& cases) {
  for (const Exchange& c : cases) {
    host.Send(c.in);
    host.Send(R"({"id":"sentinel","method":"ping"})");
    // A missing answer shows up here, because the sentinel's answer arrives in its place.
    for (const std::string& want : c.out) EXPECT_EQ(host.Next(), want) << "for " << c.in;
    // An answer too many would stand before the sentinel's and fail this comparison.
    EXPECT_EQ(host.Next(), R"({"id":"sentinel","jsonrpc":"2.0","result":{}})") << "after " << c.in;
  }
}

// Requests whose answers come from tasks, sent one at a time.
void oneByOne(ScriptedHost& host, const std::vector<std::pair<std::string, std::string>>& cases) {
  // Waiting for each answer before the next line goes out keeps two tasks from racing to write.
  for (const auto& [in, want] : cases) {
    host.Send(in);
    EXPECT_EQ(host.Next(), want) << in;
  }
}

// The answer is a JSON string value, so it reaches the caller as JSON text with its quotes: ok
// arrives as "\"ok\"" in the result.
Tool textTool(std::string name, std::string answer) {
  return Tool{std::move(name), "", std::nullopt,
              [answer](const json::Any&) -> Result<JSONValue> { return JSONValue(answer); }};
}

class ServeTest : public ::testing::Test {
 protected:
  // A value left in the environment would replace the default name "bundle" that many expected
  // lines contain.
  void SetUp() override { unsetenv("VORL_SERVED_MODULE"); }
};

TEST_F(ServeTest, ReaderAnswersInLineOrderAndSkipsWhatIsNoRequest) {
  ScriptedHost host({textTool("echo", "ok")});
  const std::string init =
      R"({"capabilities":{"tools":{}},"protocolVersion":"2025-03-26","serverInfo":{"name":"bundle","version":"1"}})";
  // A call that finds its tool must stay out of this table, since its task could answer after the
  // sentinel. In the case with "name":5 the parameters do not decode, the name stays empty, and
  // the refusal ends right after "no tool ".
  exchange(
      host,
      {
          {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})",
           {R"({"id":1,"jsonrpc":"2.0","result":)" + init + "}"}},
          {R"({"method":"initialize"})", {R"({"id":null,"jsonrpc":"2.0","result":)" + init + "}"}},
          {R"({"method":"tools/list"})",
           {R"({"id":null,"jsonrpc":"2.0","result":{"tools":[)"
            R"({"description":"","inputSchema":{"properties":{},"type":"object"},"name":"echo"}]}})"}},
          // The id goes back as it came: its literal text and kind.
          {R"({"id":7,"method":"ping"})", {R"({"id":7,"jsonrpc":"2.0","result":{}})"}},
          {R"({"id":"7","method":"ping"})", {R"({"id":"7","jsonrpc":"2.0","result":{}})"}},
          {R"({"id":1e2,"method":"ping"})", {R"({"id":1e2,"jsonrpc":"2.0","result":{}})"}},
          {R"({"id": [1, 2] ,"method":"ping"})", {R"({"id":[1,2],"jsonrpc":"2.0","result":{}})"}},
          {R"({"ID":8,"Method":"ping"})", {R"({"id":8,"jsonrpc":"2.0","result":{}})"}},
          {"{\"id\":9,\"method\":\"ping\"}\r", {R"({"id":9,"jsonrpc":"2.0","result":{}})"}},
          // Not answered: a ping or an unknown method without an id,
          // every notification, and whatever is not a message.
          {R"({"method":"ping"})", {}},
          {R"({"id":null,"method":"ping"})", {}},
          {R"({"id":3,"method":"notifications/initialized"})", {}},
          {R"({"method":"notifications/cancelled","params":{}})", {}},
          {R"({"method":"resources/list"})", {}},
          {"", {}},
          {"not json", {}},
          {"[1,2]", {}},
          {"null", {}},
          {R"({"id":5,"method":7})", {}},
          {R"({"id":5,"method":"ping"} trailing)", {}},
          // Errors the reader gives itself.
          {R"({"id":4,"method":"resources/list"})",
           {R"({"error":{"code":-32601,"message":"no resources/list"},"id":4,"jsonrpc":"2.0"})"}},
          {R"({"id":10,"method":"tools/call","params":{"name":"x"}})",
           {R"({"error":{"code":-32602,"message":"bundle has no tool x"},"id":10,"jsonrpc":"2.0"})"}},
          {R"({"id":11,"method":"tools/call","params":{"name":5,"arguments":{}}})",
           {R"({"error":{"code":-32602,"message":"bundle has no tool "},"id":11,"jsonrpc":"2.0"})"}},
          {R"({"id":12,"method":"vorl/event","params":{}})",
           {R"({"error":{"code":-32602,"message":"vorl/event carries no envelope"},"id":12,"jsonrpc":"2.0"})"}},
          {R"({"id":13,"method":"vorl/event","params":{"envelope":{"key":"","node":"n"}}})",
           {R"({"error":{"code":-32602,"message":"vorl/event carries no envelope"},"id":13,"jsonrpc":"2.0"})"}},
          {R"({"id":14,"method":"vorl/event","params":{"envelope":{"key":5}}})",
           {R"({"error":{"code":-32602,"message":"vorl/event carries no envelope"},"id":14,"jsonrpc":"2.0"})"}},
          {R"({"id":15,"method":"vorl/state","params":{"watch":"bundle-9","change":{"key":"k"}}})",
           {R"({"error":{"code":-32602,"message":"vorl/state names no watch of this bundle"},"id":15,"jsonrpc":"2.0"})"}},
          {R"({"id":16,"method":"vorl/provision","params":{"watch":"w","change":{"kind":"k"}}})",
           {R"({"error":{"code":-32602,"message":"vorl/provision names no watch of this bundle"},"id":16,"jsonrpc":"2.0"})"}},
          {R"({"method":"vorl/work","params":{"work":null}})",
           {R"({"error":{"code":-32602,"message":"vorl/work carries no work"},"id":null,"jsonrpc":"2.0"})"}},
      });
}

TEST_F(ServeTest, RuntimeRequestsWithNothingToHandleThem) {
  ScriptedHost host;
  // An event without listeners is a success with {}, while work without a taker and a proof
  // without a prover are errors. All three answers come from tasks, hence oneByOne.
  oneByOne(host, {
                     {R"({"id":1,"method":"vorl/event","params":{"envelope":{"key":"a.b","node":"n","body":{}}}})",
                      R"({"id":1,"jsonrpc":"2.0","result":{}})"},
                     {R"({"id":2,"method":"vorl/work","params":{"work":{"subject":"s.t","body":1}}})",
                      R"({"error":{"code":-32000,"message":"nothing here takes s.t"},"id":2,"jsonrpc":"2.0"})"},
                     {R"({"id":3,"method":"vorl/proof","params":{"subject":"s","body":{}}})",
                      R"({"error":{"code":-32000,"message":"nothing here answers s"},"id":3,"jsonrpc":"2.0"})"},
                 });
}

TEST_F(ServeTest, RegisteredHandlersAnswerTheirRequests) {
  ScriptedHost host;
  // The host's constructor returns after its own ping came back, so the channel found here is the
  // one this host serves.
  auto ch = live();
  ASSERT_TRUE(ch);
  {
    // The reader takes the same mutex to pick handlers, so this block must end before the requests
    // below are sent.
    std::lock_guard lock((*ch)->mu);
    (*ch)->listeners.push_back({"a.*", [](const Envelope&) { return Ok(); }});
    (*ch)->listeners.push_back({"a.#", [](const Envelope& e) -> Status { return Fail("no " + e.Key); }});
    (*ch)->listeners.push_back({"b", [](const Envelope&) -> Status { return Fail("not this one"); }});
    (*ch)->takers["only"] = [](const Work& w) -> Status { return Fail("took " + w.Subject); };
    (*ch)->provers["x.>"] = [](std::string_view subject, const json::Raw& body) -> Result<JSONValue> {
      // The body is put in as raw JSON text; the [1, 2] of the third request shows up in the
      // answer as [1,2].
      return JSONValue::Raw(R"({"s":")" + std::string(subject) + R"(","b":)" + body.text + "}");
    };
  }
  // The key "a.b" matches "a.*", which succeeds, and then "a.#", whose error is the answer; the
  // listener on "b" is not chosen. The last request finds no prover because "x.>" needs a part
  // after "x".
  oneByOne(host, {
                     // Listeners run in list order; the first error answers.
                     {R"({"id":1,"method":"vorl/event","params":{"envelope":{"key":"a.b"}}})",
                      R"({"error":{"code":-32000,"message":"no a.b"},"id":1,"jsonrpc":"2.0"})"},
                     // A worker nobody registered falls to the one taker there is.
                     {R"({"id":2,"method":"vorl/work","params":{"work":{"worker":"else","subject":"j"}}})",
                      R"({"error":{"code":-32000,"message":"took j"},"id":2,"jsonrpc":"2.0"})"},
                     {R"({"id":3,"method":"vorl/proof","params":{"subject":"x.y.z","body":[1, 2]}})",
                      R"({"id":3,"jsonrpc":"2.0","result":{"s":"x.y.z","b":[1,2]}})"},
                     {R"({"id":4,"method":"vorl/proof","params":{"subject":"x","body":{}}})",
                      R"({"error":{"code":-32000,"message":"nothing here answers x"},"id":4,"jsonrpc":"2.0"})"},
                 });
}

TEST_F(ServeTest, ServerNameFromArgumentEnvironmentOrDefault) {
  struct Case {
    std::string name;
    // Null removes the variable and "" sets it to nothing; both must lead to the default name.
    const char* env;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"given", "from-env", "given"}, {"", "from-env", "from-env"}, {"", "", "bundle"}, {"", nullptr, "bundle"}}) {
    if (c.env)
      setenv("VORL_SERVED_MODULE", c.env, 1);
    else
      unsetenv("VORL_SERVED_MODULE");
    // The variable has to be settled before the host starts, because ServeOn reads it once, while
    // building the server.
    ScriptedHost host({}, c.name);
    host.Send(R"({"id":1,"method":"initialize"})");
    auto line = host.Next();
    ASSERT_TRUE(line);
    EXPECT_NE(line->find(R"("serverInfo":{"name":")" + c.want + R"(","version":"1"})"), std::string::npos) << *line;
    // A refused call shows that error messages carry the chosen name as well.
    host.Send(R"({"id":2,"method":"tools/call","params":{"name":"nope"}})");
    EXPECT_EQ(host.Next(),
              R"({"error":{"code":-32602,"message":")" + c.want + R"( has no tool nope"},"id":2,"jsonrpc":"2.0"})");
  }
}

TEST_F(ServeTest, ToolsListShowsEachSchemaInListOrder) {
  json::Any node = json::Any::Object();
  // Set gives back the value it stored, so the second call lands inside "node". The input is
  // {"node":{"type":"string"}}, a property map without a "type" of its own, and gets wrapped.
  node.Set("node", json::Any::Object()).Set("type", json::Any::String("string"));
  json::Any typed = json::Any::Object();
  // The "type" at the top level makes this a complete schema, which must come back without a
  // "properties" wrapper.
  typed.Set("type", json::Any::String("object"));
  typed.Set("required", json::Any::Array({json::Any::String("n")}));
  auto idle = [](const json::Any&) -> Result<JSONValue> { return JSONValue(); };
  // Both tools called "zeta" must be listed, although a call reaches only the later one. The null
  // input of the last tool must look the same as no input.
  ScriptedHost host({
      Tool{"zeta", "no input", std::nullopt, idle},
      Tool{"alpha", "", node, idle},
      Tool{"typed", "d", typed, idle},
      Tool{"zeta", "again", std::nullopt, idle},
      Tool{"null", "", json::Any(), idle},
  });
  host.Send(R"({"id":1,"method":"tools/list"})");
  // Object keys come out sorted: "required" stands before "type" although it was set after it.
  EXPECT_EQ(
      host.Next(),
      R"({"id":1,"jsonrpc":"2.0","result":{"tools":[)"
      R"({"description":"no input","inputSchema":{"properties":{},"type":"object"},"name":"zeta"},)"
      R"({"description":"","inputSchema":{"properties":{"node":{"type":"string"}},"type":"object"},"name":"alpha"},)"
      R"({"description":"d","inputSchema":{"required":["n"],"type":"object"},"name":"typed"},)"
      R"({"description":"again","inputSchema":{"properties":{},"type":"object"},"name":"zeta"},)"
      R"({"description":"","inputSchema":{"properties":{},"type":"object"},"name":"null"}]}})");
}

TEST_F(ServeTest, ToolCallResultsAndFailures) {
  json::Any answer = json::Any::Object();
  answer.Set("b", json::Any::Float(1));
  answer.Set("a", json::Any::String("<x>"));
  ScriptedHost host({
      textTool("text", "ok"),
      Tool{"object", "", std::nullopt, [answer](const json::Any&) -> Result<JSONValue> { return answer; }},
      Tool{"raw", "", std::nullopt,
           [](const json::Any&) -> Result<JSONValue> { return JSONValue::Raw(R"({"z": 1, "a": 2})"); }},
      Tool{"fails", "", std::nullopt, [](const json::Any&) -> Result<JSONValue> { return Fail("it broke"); }},
      Tool{"unwritable", "", std::nullopt,
           [](const json::Any&) -> Result<JSONValue> { return JSONValue::Raw("{not json"); }},
      Tool{"args", "", std::nullopt,
           [](const json::Any& args) -> Result<JSONValue> {
             const json::Any* n = args.Find("n");
             // -1 tells the test that the arguments had no "n"; otherwise the number comes back
             // doubled.
             return JSONValue(json::Any::Float(n ? *n->AsDouble() * 2 : -1));
           }},
      textTool("twice", "first"),
      textTool("twice", "second"),
  });
  // Raw JSON keeps its key order and loses only its spaces, unlike the built object. The error
  // text of "fails" stands without quotes, because it is not a JSON value. "twice" must reach the
  // second tool of that name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"text", R"({"content":[{"text":"\"ok\"","type":"text"}]})"},
      {"object", R"({"content":[{"text":"{\"a\":\"\\u003cx\\u003e\",\"b\":1}","type":"text"}]})"},
      {"raw", R"({"content":[{"text":"{\"z\":1,\"a\":2}","type":"text"}]})"},
      {"fails", R"({"content":[{"text":"it broke","type":"text"}],"isError":true})"},
      {"twice", R"({"content":[{"text":"\"second\"","type":"text"}]})"},
  };
  // Each call gets a fresh id, so an answer left over from an earlier case cannot pass for the
  // current one.
  int id = 0;
  for (const auto& [tool, want] : cases) {
    host.Send(R"({"id":)" + std::to_string(++id) + R"(,"method":"tools/call","params":{"name":")" + tool + R"("}})");
    EXPECT_EQ(host.Next(), R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":)" + want + "}") << tool;
  }

  // Raw text that is not JSON must come back as a failed call. Only the flag is compared, not the
  // wording of the error.
  host.Send(R"({"id":"u","method":"tools/call","params":{"name":"unwritable"}})");
  auto line = host.Next();
  ASSERT_TRUE(line);
  EXPECT_NE(line->find(R"("isError":true)"), std::string::npos) << *line;

  // Numbers in the arguments arrive as doubles.
  host.Send(R"({"id":"n","method":"tools/call","params":{"name":"args","arguments":{"n":2.5}}})");
  // 2.5 doubled is 5, written without a fraction.
  EXPECT_EQ(host.Next(), R"({"id":"n","jsonrpc":"2.0","result":{"content":[{"text":"5","type":"text"}]}})");
  host.Send(R"({"id":"m","method":"tools/call","params":{"name":"args","arguments":7}})");
  // Arguments that are not an object are replaced by an empty one, so "n" is missing and the tool
  // returns -1.
  EXPECT_EQ(host.Next(), R"({"id":"m","jsonrpc":"2.0","result":{"content":[{"text":"-1","type":"text"}]}})");
}

TEST_F(ServeTest, CallerIsKnownOnlyToTheRunningCallsOwnArguments) {
  // Guards seen and lastArgs, which the tool writes on a task's thread and the test reads on its
  // own.
  std::mutex mu;
  std::vector<std::string> seen;
  // Keeps the address of the latest arguments object, to ask for its caller again after the call
  // has ended.
  const json::Any* lastArgs = nullptr;
  ScriptedHost host({Tool{"who", "", std::nullopt, [&](const json::Any& args) -> Result<JSONValue> {
                            // An equal object at another address must not be recognised, because
                            // the caller is tied to the identity of the arguments.
                            json::Any copy = args;
                            std::lock_guard lock(mu);
                            // Joins three lookups: the call's own arguments, the copy, and no
                            // object. Only the first may name a caller, as in
                            // "a_b-c|unproven|unproven".
                            seen.push_back(CallerOf(args) + "|" + CallerOf(&copy) + "|" + CallerOf(nullptr));
                            lastArgs = &args;
                            return JSONValue("done");
                          }}});
  // The refused callers are empty, have an empty part as in "oak..mod" and "oak.mod.", contain a
  // space, a line end or a non-ASCII letter, or are no string. A "_meta" that is not an object
  // counts as none.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"vorl/caller":"oak.mod.p1"})", "oak.mod.p1"},
      {R"({"vorl/caller":"a_b-c"})", "a_b-c"},
      {R"({"vorl/caller":"oak..mod"})", "unproven"},
      {R"({"vorl/caller":""})", "unproven"},
      {R"({"vorl/caller":5})", "unproven"},
      {R"({"vorl/caller":"oak.mod."})", "unproven"},
      {R"({"vorl/caller":"oak mod"})", "unproven"},
      {R"({"vorl/caller":"oak\n"})", "unproven"},
      {R"({"vorl/caller":"\u00f6ak"})", "unproven"},
      {R"({})", "unproven"},
      {R"("oak")", "unproven"},
  };
  for (const auto& [meta, want] : cases) {
    host.Send(R"({"id":1,"method":"tools/call","params":{"name":"who","_meta":)" + meta + "}}");
    // The answer is written after the tool has returned, so by now this call's entry is in seen.
    ASSERT_TRUE(host.Next());
    std::lock_guard lock(mu);
    EXPECT_EQ(seen.back(), want + "|unproven|unproven") << meta;
  }
  // A call without "_meta" and without arguments.
  host.Send(R"({"id":2,"method":"tools/call","params":{"name":"who"}})");
  ASSERT_TRUE(host.Next());
  std::lock_guard lock(mu);
  EXPECT_EQ(seen.back(), "unproven|unproven|unproven");
  EXPECT_EQ(CallerOf(lastArgs), "unproven") << "the record lives only while Run does";
}

TEST_F(ServeTest, AnswersLeaveAsTheirCallsFinish) {
  // Holds the slow call until the test has read the other two answers.
  std::latch release(1);
  std::atomic<int> running{0};
  ScriptedHost host({
      Tool{"slow", "", std::nullopt,
           [&](const json::Any&) -> Result<JSONValue> {
             ++running;
             release.wait();
             return JSONValue("slow");
           }},
      textTool("fast", "fast"),
  });
  host.Send(R"({"id":1,"method":"tools/call","params":{"name":"slow"}})");
  host.Send(R"({"id":2,"method":"tools/call","params":{"name":"fast"}})");
  host.Send(R"({"id":3,"method":"ping"})");
  // The fast call and the ping overtake the slow call; the two may come in
  // either order between themselves.
  std::vector<std::string> first = {host.Next().value_or(""), host.Next().value_or("")};
  // After sorting, the line with "id":2 stands before the one with "id":3, whichever arrived
  // first. A line that never came is an empty string here and fails the comparison.
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first[0], R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"\"fast\"","type":"text"}]}})");
  EXPECT_EQ(first[1], R"({"id":3,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(running.load(), 1);
  // The slow call can finish only from here on, so its answer comes last although it was asked for
  // first.
  release.count_down();
  EXPECT_EQ(host.Next(), R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"\"slow\"","type":"text"}]}})");
}

// When no task can be had for a call, that call alone is answered with the
// error; the calls that got one finish, and serving goes on.
TEST_F(ServeTest, ACallWithoutATaskIsAnsweredWithAnErrorAndServingGoesOn) {
  // Held calls keep their threads busy until this opens, which is what makes the limit bite.
  std::latch release(1);
  ScriptedHost host({Tool{"hold", "", std::nullopt, [&](const json::Any&) -> Result<JSONValue> {
                            release.wait();
                            return JSONValue("held");
                          }}});
  // Leaves room for two threads beyond those alive now. A thread that is already free can also
  // take a call, so the test does not count on an exact number of refusals.
  const int limit = platform::task::ThreadsAlive() + 2;
  platform::task::SetThreadLimit(limit);
  // Removes the limit when the test is left, so that it does not bind the tests that follow in
  // this process.
  struct lifted {
    ~lifted() { platform::task::SetThreadLimit(0); }
  } unlimitedAfterwards;
  constexpr int kCalls = 12;
  for (int i = 1; i <= kCalls; i++) {
    host.Send(R"({"id":)" + std::to_string(i) + R"(,"method":"tools/call","params":{"name":"hold"}})");
  }
  const std::string refusal = "starting a task: the limit of " + std::to_string(limit) + " threads is reached";
  int refused = 0;
  std::set<std::string> answered;
  // The refusals come while the held calls still wait.
  host.Send(R"({"id":"sentinel","method":"ping"})");
  // The reader writes the refusals and the sentinel's answer itself, in line order, so every
  // refusal has been read when the sentinel shows up. The held calls cannot answer yet and do not
  // mix in.
  for (;;) {
    std::string line = host.Next().value_or("");
    if (line == R"({"id":"sentinel","jsonrpc":"2.0","result":{}})") break;
    EXPECT_NE(line.find(R"("code":-32000,"message":")" + refusal + "\""), std::string::npos) << line;
    refused++;
  }
  // There must be at least one refusal and at least one call that got a task; otherwise one half
  // of the behaviour went untested.
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, kCalls);
  release.count_down();
  // Each call that was not refused still owes one answer: with 9 of the 12 refused, the loop reads
  // 3 lines.
  for (int i = refused; i < kCalls; i++) {
    std::string line = host.Next().value_or("");
    EXPECT_NE(line.find(R"("text":"\"held\"")"), std::string::npos) << line;
  }
  // Still under the limit: the next call reuses a thread that is free again.
  host.Send(R"({"id":99,"method":"tools/call","params":{"name":"hold"}})");
  // The latch is already open and stays so, hence this call's wait returns at once.
  EXPECT_EQ(host.Next(), R"({"id":99,"jsonrpc":"2.0","result":{"content":[{"text":"\"held\"","type":"text"}]}})");
}

TEST_F(ServeTest, EndOfInputEndsServingWhileCallsStillRun) {
  // This latch keeps the call running past the end of input, while the next one tells the test
  // that the call has begun.
  std::latch release(1);
  std::latch started(1);
  ScriptedHost host({Tool{"slow", "", std::nullopt, [&](const json::Any&) -> Result<JSONValue> {
                            started.count_down();
                            release.wait();
                            return JSONValue("late");
                          }}});
  // The last line needs no line end.
  host.SendRaw(R"({"id":1,"method":"tools/call","params":{"name":"slow"}})");
  host.Close();
  // Once the call has begun, it stays held until the release below, so the outcome is observed
  // with a task still running.
  started.wait();
  auto outcome = host.Outcome();
  ASSERT_TRUE(outcome);
  // The end of input counts as success even with a call unfinished.
  EXPECT_TRUE(*outcome) << outcome->error().Text();
  release.count_down();
  // ServeOn leaves the output descriptor open, so the late answer still reaches the host.
  EXPECT_EQ(host.Next(), R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"\"late\"","type":"text"}]}})");
}

TEST_F(ServeTest, AnEndedChannelStaysCurrentUntilTheNextServeOn) {
  using platform::clock::Millisecond;
  // Holding the first channel past its host keeps its memory in use, so the comparison of
  // addresses below cannot be fooled by a new channel placed at the same spot.
  std::shared_ptr<channel> ended;
  {
    ScriptedHost host;
    host.Close();
    auto outcome = host.Outcome();
    ASSERT_TRUE(outcome && *outcome);
    // ServeOn has returned by now, yet its channel is still the one handed out.
    auto ch = live();
    ASSERT_TRUE(ch);
    ended = *ch;
    // Written to the ended channel's output, then unanswered.
    auto r = ended->ask("vorl/state.keys", "{}", 100 * Millisecond);
    // The request is written, but nothing reads the input any more, so only the time-out of 100 ms
    // can end the wait.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "the runtime did not answer vorl/state.keys in 100ms");
    EXPECT_EQ(host.Next(), R"({"id":"bundle-1","jsonrpc":"2.0","method":"vorl/state.keys","params":{}})");
  }
  // The first host has closed its descriptors by now, and this one may get the same numbers. The
  // old channel must therefore not be written to from here on.
  ScriptedHost next;
  auto ch = live();
  ASSERT_TRUE(ch);
  EXPECT_NE(ch->get(), ended.get());
  EXPECT_TRUE(Served().Ready());
}

TEST_F(ServeTest, AFailedWriteIsDroppedAndServingGoesOn) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  ::close(out[0]);  // the runtime no longer reads
  // Signals that the tool ran. The test cannot wait for an answer instead, since no one can read
  // the output pipe.
  std::latch ran(1);
  // ServeOn blocks until its input ends, so it needs a thread of its own while the test writes the
  // requests.
  auto served = std::async(std::launch::async, [&] {
    return ServeOn("",
                   {Tool{"t", "", std::nullopt,
                         [&](const json::Any&) -> Result<JSONValue> {
                           ran.count_down();
                           return JSONValue("x");
                         }}},
                   in[0], out[1]);
  });
  // The ping and the list are answered on the reading thread, the call on a task, and each answer
  // meets a pipe without a reader. The call stands last on purpose: that its tool runs shows the
  // two failed writes before it did not stop the loop.
  const std::string lines =
      "{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"tools/list\"}\n"
      "{\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"t\"}}\n";
  ASSERT_EQ(::write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  ran.wait();
  ::close(in[1]);
  Status st = served.get();
  // The dropped answers leave no trace in the outcome, which reports only how reading ended.
  EXPECT_TRUE(st);
  ::close(in[0]);
  // The call's answer may still be on its way to the closed pipe; the
  // descriptor stays open until the process ends so it is never reused.
}

TEST(Serve, AToolWithoutAFunctionIsRefusedBeforeAnythingIsServed) {
  // Neither descriptor may be touched: they are not open.
  Status st = ServeOn("",
                      {Tool{"ok", "", std::nullopt, [](const json::Any&) -> Result<JSONValue> { return JSONValue(); }},
                       Tool{"broken", "", std::nullopt, nullptr}},
                      -1, -1);
  // One tool without a function refuses the whole list, even though the tool before it is
  // complete.
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "the tool \"broken\" has no function to run");
}

TEST_F(ServeTest, ALineMayHoldSixteenMebibytesWithItsEnd) {
  ScriptedHost host;
  // {"id":1,"method":"ping","pad":"xxx…"} padded to 16 MiB with its "\n".
  auto padded = [](std::string id, size_t total) {
    std::string head = R"({"id":)" + id + R"(,"method":"ping","pad":")";
    std::string tail = "\"}";
    // The total includes the "\n" that Send adds, hence the 1 taken off. For id 1 the head has 31
    // bytes and the tail 2, so 16777216 leaves 16777182 bytes of filling.
    return head + std::string(total - 1 - head.size() - tail.size(), 'x') + tail;
  };
  host.Send(padded("1", kMaxLine));
  EXPECT_EQ(host.Next(10s), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  // A single byte over the bound is a read error, which ends serving instead of skipping the line.
  host.Send(padded("2", kMaxLine + 1));
  auto outcome = host.Outcome(10s);
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->error().Text(), "reading from the runtime: a line is longer than 16777216 bytes");
  // The overlong line never reaches the server object, so this ping gets neither a result nor an
  // error.
  EXPECT_TRUE(host.Quiet());
}

}  // namespace
}  // namespace vorl::sdk
