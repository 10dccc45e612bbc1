// A module that serves three tools to its host over standard input and
// output, for an independently written client to drive.
#include <cstdio>
#include <cstdlib>
#include <latch>

#include "platform/json/any.h"
#include "sdk/host/serve.h"

namespace json = vorl::platform::json;
using vorl::Result;
using vorl::sdk::JSONValue;
using vorl::sdk::Tool;

int main() {
  json::Any greetInput = json::Any::Object();
  json::Any& name = greetInput.Set("name", json::Any::Object());
  name.Set("type", json::Any::String("string"));
  name.Set("description", json::Any::String("whom to greet"));

  // Never released, and never destroyed: the call that waits on it is
  // still running when the input ends and the program exits.
  static auto* never = new std::latch(1);

  std::vector<Tool> tools = {
      Tool{"greet", "Greets by name and says who asked", greetInput,
           [](const json::Any& args) -> Result<JSONValue> {
             const json::Any* n = args.Find("name");
             json::Any answer = json::Any::Object();
             answer.Set("caller", json::Any::String(vorl::sdk::CallerOf(args)));
             answer.Set("greeting", json::Any::String("hello " + (n ? n->AsString() : std::string())));
             return JSONValue(std::move(answer));
           }},
      Tool{"fail", "Always fails", std::nullopt,
           [](const json::Any&) -> Result<JSONValue> { return vorl::Fail("the tool failed on purpose"); }},
      Tool{"hang", "Never answers", std::nullopt,
           [](const json::Any&) -> Result<JSONValue> {
             never->wait();
             return JSONValue();
           }},
  };
  vorl::Status st = vorl::sdk::Serve("", std::move(tools));
  if (!st) {
    std::fprintf(stderr, "tool server: %s\n", st.error().Text().c_str());
    return 1;
  }
  // The end of the input ends the module at once, also while calls still
  // run: leave without waiting for the kit's tasks (returning from main
  // would wait for them at exit).
  std::fflush(stdout);
  std::_Exit(0);
}
