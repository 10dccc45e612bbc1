// The tools mode end to end: the three tools as the host lists them, the
// store over the host-kept states, the watch of "puts", and serving until
// the input ends.
#include "cmd/vorl-delivery-assigner/tools.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "platform/fmt/fmt.h"
#include "platform/task/task.h"
#include "sdk/host/channel.h"
#include "sdk/host/state.h"

namespace vorl::assigner {

namespace json = platform::json;
using platform::clock::Duration;
using platform::clock::Second;

namespace {

// Builds the tool descriptors, fits the host's kept states to the Store interface, and shares one
// PutTools between two activities: a task that subscribes to changes of the puts and passes each
// to hear, and the serving loop, whose handlers call doPut, doRelease and doPuts. The task holds
// back until the channel serves, since the host cannot be asked before. Handlers and watch each
// hold the PutTools by shared pointer, so it outlives whichever ends first. When serving ends
// cleanly the process exits on the spot; only an error goes on to stop the waiting calls and
// return.
struct property {
  std::string_view name;
  std::string_view description;
};

// An input schema: every property a string with its description, a switch
// listing "true" and "false"; "required" only when some are.
json::Any schema(std::initializer_list<property> properties, std::initializer_list<std::string_view> required,
                 std::initializer_list<std::string_view> switches = {}) {
  json::Any props = json::Any::Object();
  for (const property& p : properties) {
    json::Any one = json::Any::Object();
    one.Set("type", json::Any::String("string"));
    one.Set("description", json::Any::String(std::string(p.description)));
    // Of the tools here only assigner_put names a switch, hold. Its type stays "string", yet a
    // caller that sends a JSON true is understood as well, because arg turns a boolean into the
    // same text.
    if (std::find(switches.begin(), switches.end(), p.name) != switches.end()) {
      one.Set("enum", json::Any::Array({json::Any::String("true"), json::Any::String("false")}));
    }
    props.Set(std::string(p.name), std::move(one));
  }
  json::Any s = json::Any::Object();
  s.Set("type", json::Any::String("object"));
  s.Set("properties", std::move(props));
  if (required.size() != 0) {
    std::vector<json::Any> names;
    for (std::string_view r : required) names.push_back(json::Any::String(std::string(r)));
    s.Set("required", json::Any::Array(std::move(names)));
  }
  return s;
}

}  // namespace

std::vector<sdk::Tool> Tools(std::shared_ptr<PutTools> tools) {
  std::vector<sdk::Tool> out;
  out.push_back(sdk::Tool{
      "assigner_put",
      "Put one version of a module on one machine (dalme/hq ADR 0546): the build at that fingerprint, the "
      "composition and grant the controller wrote for that machine, then the machine's want naming it, held there "
      "until released when hold is true. A module whose moves a person takes (the bus, a module of policy record) "
      "is asked of the operator first, and the bus has its streams snapshotted after the yes. Answers what was done "
      "or what it waits on; the put goes on after the answer, each step said as the event "
      "vorl-delivery-assigner.put, and assigner_puts says where it stands.",
      schema({{"node", "the machine, where the module is assigned"},
              {"module", "the module"},
              {"version", "newest, a fingerprint (src2: and 64 hex digits), or at least its first 12 hex digits"},
              {"hold",
               "\"true\": the want stays at this version until released; \"false\" (the default): the rules move it "
               "again once it runs"},
              {"why", "why, kept with the put and said in any ask"}},
             {"node", "module", "version", "why"}, {"hold"}),
      [tools](const json::Any& args) { return tools->doPut(args, sdk::CallerOf(args)); }});
  out.push_back(sdk::Tool{
      "assigner_release",
      "End a put on one machine (dalme/hq ADR 0546): its hold is taken away and the assigner's rules write the "
      "machine's want again from their next pass. Nothing changes on the machine until they move it.",
      schema({{"node", "the machine"}, {"module", "the module"}, {"why", "why, kept with the put"}},
             {"node", "module", "why"}),
      [tools](const json::Any& args) { return tools->doRelease(args, sdk::CallerOf(args)); }});
  // This handler passes no caller: a listing records nobody, while the other two write the caller
  // into the put's words.
  out.push_back(sdk::Tool{
      "assigner_puts",
      "Every put and where it stands (dalme/hq ADR 0546): its version, hold, why, each step with its time and "
      "words. Narrowed by machine or module. Read-only.",
      schema({{"node", "one machine"}, {"module", "one module"}}, {}),
      [tools](const json::Any& args) { return tools->doPuts(args); }});
  return out;
}

// ---- the store over the host ------------------------------------------------

Result<std::optional<Store::Entry>> RuntimeStore::get(std::string_view state, std::string_view key) {
  // The result has two layers: a failed read is an error, while a read that finds nothing is a
  // success with an empty optional. doRelease answers the two with different texts, so they must
  // stay apart.
  auto got = sdk::KeptStateOf(std::string(state)).Get(key);
  if (!got) return Fail(got.error());
  if (!*got) return std::optional<Entry>();
  return std::optional<Entry>(Entry{std::move((*got)->Value.text), (*got)->Revision});
}

Result<std::vector<std::string>> RuntimeStore::keys(std::string_view state) {
  return sdk::KeptStateOf(std::string(state)).Keys();
}

Status RuntimeStore::put(std::string_view state, std::string_view key, std::string_view value) {
  // The value is JSON text already, made by EncodePut, so it is wrapped raw; encoding it as a
  // string would store a quoted text in place of the record.
  auto written = sdk::KeptStateOf(std::string(state)).Put(key, sdk::JSONValue::Raw(std::string(value)));
  if (!written) return Fail(written.error());
  return Ok();
}

// ---- the watch of "puts" ------------------------------------------------------

Duration nextWatchWait(Duration last) { return std::min(last * 2, 60 * Second); }

// The context is checked before each ask, so one that has already ended leads to no ask at all.
// Acceptance returns at once and only a refusal lengthens the wait: starting from 2 s the waits
// run 2, 4, 8, 16 and 32 s, then stay at 60 s.
void watchPuts(const platform::context::Context& ctx, const std::function<Status()>& ask,
               const std::function<void(std::string_view)>& say, Duration first) {
  Duration wait = first;
  while (!ctx.IsDone()) {
    Status st = ask();
    if (st) return;
    say(platform::fmt::Sprintf("vorl-delivery-assigner: the puts are not heard yet (%v); asked again in %s\n",
                               st.error(), wait.String()));
    // The pause is a wait for the context's end, so cancelling cuts it short; a plain sleep could
    // hold the task for up to a minute.
    if (ctx.Done().WaitFor(wait.Chrono())) return;
    wait = nextWatchWait(wait);
  }
}

// ---- serving ------------------------------------------------------------------

Status RunTools() {
  auto tools =
      std::make_shared<PutTools>(std::make_shared<RuntimeStore>(), [] { return platform::clock::Time::Now(); });
  // The task has to be started before Serve is called, because Serve comes back only when serving
  // has ended.
  Status started = platform::task::Go([tools](const platform::context::Context& ctx) {
    // The host can be asked only once the channel serves.
    while (!sdk::Served().WaitFor(std::chrono::milliseconds(100))) {
      // Looked at every 100 ms, so a context that ends before the channel ever serves lets the
      // task leave.
      if (ctx.IsDone()) return;
    }
    watchPuts(
        ctx,
        [&tools] {
          // The outer lambda only refers to the pointer, but this callback copies it: changes
          // arrive after watchPuts and the task around it have returned.
          return sdk::KeptStateOf("puts").Watch("", [tools](const sdk::StateChange& change) -> Status {
            tools->hear(change.Key, change.Value.text);
            return Ok();
          });
        },
        [](std::string_view line) {
          // Standard output carries the answers to the host, so the line goes to standard error.
          std::fwrite(line.data(), 1, line.size(), stderr);
          std::fflush(stderr);
        });
  });
  if (!started) return Fail(platform::fmt::Errorf("the watch of the puts cannot be started: %w", started.error()));

  Status served = sdk::Serve("", Tools(tools));
  if (served) {
    // The end of the input ends the program, also while calls still wait
    // for their puts or for the host: nobody is left to answer. Leave
    // without waiting for the kit's tasks, which exit would join.
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit runs no static destructors or atexit handlers and need not write out buffered output,
    // hence the two flushes before it.
    std::_Exit(0);
  }
  // Reached only when serving ended with an error. Calls still in await now return the put as last
  // heard instead of holding on until their deadline.
  tools->stop();
  return served;
}

}  // namespace vorl::assigner
