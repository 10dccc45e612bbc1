/*
 * Reads JSON-RPC messages line by line and answers them until the input ends or fails. The server
 * object decodes each line on the reading thread, hands replies to the module's own requests to
 * the channel, and answers simple requests such as ping on the spot. For tool calls and runtime
 * requests it checks the parameters, copies matching handlers out of the channel's tables under
 * its mutex, and starts a task that runs them and writes the answer. Such tasks may outlive
 * ServeOn, so they hold the channel, the tools and the parameters themselves.
 */
#include "sdk/host/serve.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/fmt/fmt.h"
#include "platform/json/writer.h"
#include "platform/task/task.h"
#include "sdk/host/internal.h"

namespace vorl::sdk {

namespace {

constexpr int64_t kUnknownMethod = -32601;
constexpr int64_t kBadParams = -32602;
// Covers a handler's error, a request that nothing here takes, and a task that could not be
// started. A tool's own failure does not use it: that travels as a result with isError.
constexpr int64_t kFailed = -32000;
constexpr std::string_view kProtocolRevision = "2025-03-26";

// ---- parameters of the runtime's requests -----------------------------------

struct callParams {
  std::string Name;
  json::Any Arguments;
  json::Any Meta;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &callParams::Name), json::Field("arguments", &callParams::Arguments),
                        json::Field("_meta", &callParams::Meta));
  }
};

struct eventParams {
  // Optional, so that a missing envelope differs from one with empty fields. The type is written
  // with sdk:: because the member of the same name hides it inside the struct.
  std::optional<sdk::Envelope> Envelope;
  static constexpr auto JsonFields() { return json::Fields(json::Field("envelope", &eventParams::Envelope)); }
};

struct stateParams {
  std::string Watch;
  std::optional<StateChange> Change;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("watch", &stateParams::Watch), json::Field("change", &stateParams::Change));
  }
};

struct provisionParams {
  std::string Watch;
  std::optional<ProvisionChange> Change;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("watch", &provisionParams::Watch), json::Field("change", &provisionParams::Change));
  }
};

struct workParams {
  std::optional<sdk::Work> Work;
  static constexpr auto JsonFields() { return json::Fields(json::Field("work", &workParams::Work)); }
};

struct proofParams {
  std::string Subject;
  // Kept as raw JSON, so the prover gets the body without this code knowing its shape.
  json::Raw Body;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("subject", &proofParams::Subject), json::Field("body", &proofParams::Body));
  }
};

// ---- results --------------------------------------------------------------------

std::string toolResult(std::string_view text, bool isError) {
  json::Writer w;
  w.BeginObject();
  w.Key("content");
  w.BeginArray();
  w.BeginObject();
  w.Key("text");
  w.String(text);
  w.Key("type");
  w.String("text");
  w.EndObject();
  w.EndArray();
  // The key is written for failures only; a successful result carries just its content.
  if (isError) {
    w.Key("isError");
    w.Bool(true);
  }
  w.EndObject();
  return w.Take();
}

std::string inputSchema(const Tool& tool) {
  // A null input is no input: it must not list "properties": null, which a
  // client refuses as a schema.
  bool given = tool.Input && !tool.Input->IsNull();
  // An input with a "type" of its own counts as a complete schema and goes out unwrapped.
  if (given && tool.Input->Find("type") != nullptr) return json::ToJson(*tool.Input);
  json::Any schema = json::Any::Object();
  schema.Set("type", json::Any::String("object"));
  // Any other object counts as the bare property map: {"node":{…}} becomes
  // {"properties":{"node":{…}},"type":"object"}.
  schema.Set("properties", given ? *tool.Input : json::Any::Object());
  return json::ToJson(schema);
}

std::string toolsList(const std::vector<Tool>& tools) {
  json::Writer w;
  w.BeginObject();
  w.Key("tools");
  w.BeginArray();
  for (const Tool& t : tools) {
    w.BeginObject();
    w.Key("description");
    w.String(t.Description);
    w.Key("inputSchema");
    (void)w.WriteRaw(inputSchema(t));
    w.Key("name");
    w.String(t.Name);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return w.Take();
}

// The answer depends on the server name alone; the protocol version a client sends along is not
// consulted.
std::string initializeResult(std::string_view name) {
  json::Writer w;
  w.BeginObject();
  w.Key("capabilities");
  w.BeginObject();
  w.Key("tools");
  w.BeginObject();
  w.EndObject();
  w.EndObject();
  w.Key("protocolVersion");
  w.String(kProtocolRevision);
  w.Key("serverInfo");
  w.BeginObject();
  w.Key("name");
  w.String(name);
  w.Key("version");
  w.String("1");
  w.EndObject();
  w.EndObject();
  return w.Take();
}

// Runs f on a task of the kit's group; the task keeps what f captured
// alive. When no task can be had, the request is answered with the error
// and serving goes on.
template <class F>
void start(channel& ch, std::string_view id, F f) {
  // The closure owns f and may run after ServeOn has returned. Callers therefore capture values
  // and shared pointers, never this: the server object lives on ServeOn's stack.
  Status st = platform::task::Go([f = std::move(f)](const platform::context::Context&) mutable { f(); });
  // f has been moved away by now, so the refusal needs only the channel and the id, and it is
  // written on the reading thread.
  if (!st) ch.say(errorLine(id, kFailed, st.error().Text()));
}

// The answer of a handler task: {} or -32000 with the handler's error.
std::string handled(std::string_view id, const Status& st) {
  return st ? answerLine(id, "{}") : errorLine(id, kFailed, st.error().Text());
}

// ---- the reader -----------------------------------------------------------------

class server {
 public:
  server(std::string name, std::vector<Tool> tools, std::shared_ptr<channel> ch)
      : name_(std::move(name)),
        tools_(std::make_shared<const std::vector<Tool>>(std::move(tools))),
        ch_(std::move(ch)) {
    // Of two tools with one name, the later is the one a call runs.
    for (size_t i = 0; i < tools_->size(); ++i) byName_[(*tools_)[i].Name] = i;
  }

  void line(std::string_view text) {
    message m;
    if (!json::Unmarshal(text, m)) return;  // not a message: skipped
    // An id without a method marks a reply to one of the module's own requests. It goes to the
    // channel and must not be answered in turn.
    if (m.Method.empty() && m.HasID()) {
      ch_->answered(std::move(m));
      return;
    }
    // Most requests are answered even without an id, under "id":null. A ping and an unknown method
    // without one stay silent.
    std::string id = m.HasID() ? m.ID.text : "null";
    const std::string& method = m.Method;
    if (method == "initialize") {
      ch_->say(answerLine(id, initializeResult(name_)));
    } else if (method == "notifications/initialized") {
      // a notification: nothing to answer
    } else if (method == "ping") {
      if (m.HasID()) ch_->say(answerLine(id, "{}"));
    } else if (method == "tools/list") {
      ch_->say(answerLine(id, toolsList(*tools_)));
    } else if (method == "tools/call") {
      call(id, m.Params.text);
    } else if (method == "vorl/event") {
      event(id, m.Params.text);
    } else if (method == "vorl/state") {
      // The member pointer selects the handler table, so one template serves both kinds of change
      // with the same locking and refusal.
      changed<stateParams>(id, m.Params.text, &channel::watches, "vorl/state names no watch of this bundle");
    } else if (method == "vorl/provision") {
      changed<provisionParams>(id, m.Params.text, &channel::provisioned,
                               "vorl/provision names no watch of this bundle");
    } else if (method == "vorl/work") {
      work(id, m.Params.text);
    } else if (method == "vorl/proof") {
      proof(id, m.Params.text);
    } else if (m.HasID()) {
      ch_->say(errorLine(id, kUnknownMethod, "no " + method));
    }
  }

 private:
  // Params that do not decode leave their fields empty.
  template <class P>
  static P loose(std::string_view params) {
    P p;
    (void)json::Unmarshal(params, p);
    return p;
  }

  void call(std::string id, std::string_view params) {
    auto p = loose<callParams>(params);
    auto found = byName_.find(p.Name);
    // An unknown tool is refused by the reader itself, so no task is spent on it.
    if (found == byName_.end()) {
      ch_->say(errorLine(id, kBadParams, platform::fmt::Sprintf("%s has no tool %s", name_, p.Name)));
      return;
    }
    std::string caller = callerIn(p.Meta.IsObject() ? &p.Meta : nullptr);
    // Every running call has an arguments object of its own: its identity
    // keys the call's caller.
    json::Any args = p.Arguments.IsObject() ? std::move(p.Arguments) : json::Any::Object();
    // The task shares ownership of the tool list, which keeps the index valid once the server
    // object is gone.
    start(*ch_, id,
          [ch = ch_, tools = tools_, index = found->second, id, caller = std::move(caller), args = std::move(args)] {
            Result<JSONValue> r = runAs((*tools)[index], caller, args);
            std::string result;
            // A failed run and a value that cannot be written as JSON both become a result with
            // isError, so the caller gets the error's text as content rather than a JSON-RPC
            // error.
            if (!r) {
              result = toolResult(r.error().Text(), true);
            } else if (Result<std::string> text = r->Text(); !text) {
              result = toolResult(text.error().Text(), true);
            } else {
              result = toolResult(*text, false);
            }
            ch->say(answerLine(id, result));
          });
  }

  void event(std::string id, std::string_view params) {
    eventParams p;
    // Decoding is strict here: {"key":5}, a missing envelope and an empty key all get the same
    // refusal.
    if (!json::Unmarshal(params, p) || !p.Envelope || p.Envelope->Key.empty()) {
      ch_->say(errorLine(id, kBadParams, "vorl/event carries no envelope"));
      return;
    }
    // The listeners are copied under the lock and run without it, so a slow handler holds up
    // neither the reader nor others that need the mutex.
    std::vector<listener> chosen;
    {
      std::lock_guard lock(ch_->mu);
      for (const listener& l : ch_->listeners) {
        if (TopicMatches(l.pattern, p.Envelope->Key)) chosen.push_back(l);
      }
    }
    start(*ch_, id, [ch = ch_, id, chosen = std::move(chosen), env = std::move(*p.Envelope)] {
      for (const listener& l : chosen) {
        // The first failure is the answer, and the listeners after it do not run. With none chosen
        // the loop is empty and the event succeeds with {}.
        if (Status st = l.handle(env); !st) return ch->say(errorLine(id, kFailed, st.error().Text()));
      }
      ch->say(answerLine(id, "{}"));
    });
  }

  // "vorl/state" and "vorl/provision": a change for the handler registered
  // under a watch id.
  template <class P, class H>
  void changed(std::string id, std::string_view params, std::map<std::string, H> channel::* table,
               std::string_view refusal) {
    auto p = loose<P>(params);
    H handle;
    {
      std::lock_guard lock(ch_->mu);
      auto& handlers = (*ch_).*table;
      if (auto it = handlers.find(p.Watch); it != handlers.end()) handle = it->second;
    }
    // An unknown watch and a missing change get the same refusal. The check must come before the
    // change is moved out of its optional below.
    if (!handle || !p.Change) {
      ch_->say(errorLine(id, kBadParams, refusal));
      return;
    }
    start(*ch_, id, [ch = ch_, id, handle = std::move(handle), change = std::move(*p.Change)] {
      ch->say(handled(id, handle(change)));
    });
  }

  void work(std::string id, std::string_view params) {
    workParams p;
    if (!json::Unmarshal(params, p) || !p.Work) {
      ch_->say(errorLine(id, kBadParams, "vorl/work carries no work"));
      return;
    }
    workHandler taker;
    {
      std::lock_guard lock(ch_->mu);
      // The named worker comes first. A single registered taker gets the work whatever worker it
      // names; with none, or with several and no match, taker stays empty and the task answers
      // with an error.
      if (auto it = ch_->takers.find(p.Work->Worker); it != ch_->takers.end()) {
        taker = it->second;
      } else if (ch_->takers.size() == 1) {
        taker = ch_->takers.begin()->second;
      }
    }
    start(*ch_, id, [ch = ch_, id, taker = std::move(taker), w = std::move(*p.Work)] {
      if (!taker) return ch->say(errorLine(id, kFailed, "nothing here takes " + w.Subject));
      ch->say(handled(id, taker(w)));
    });
  }

  void proof(std::string id, std::string_view params) {
    auto p = loose<proofParams>(params);
    proofHandler prover;
    {
      std::lock_guard lock(ch_->mu);
      // The first matching pattern in the table's order decides; patterns after it are not tried.
      for (const auto& [pattern, handle] : ch_->provers) {
        if (subjectMatches(pattern, p.Subject)) {
          prover = handle;
          break;
        }
      }
    }
    start(*ch_, id, [ch = ch_, id, prover = std::move(prover), p = std::move(p)] {
      if (!prover) return ch->say(errorLine(id, kFailed, "nothing here answers " + p.Subject));
      Result<JSONValue> r = prover(p.Subject, p.Body);
      if (!r) return ch->say(errorLine(id, kFailed, r.error().Text()));
      Result<std::string> text = r->Text();
      // Unlike in a tool call, a value that cannot be written is a JSON-RPC error here, since the
      // result is the prover's bare JSON.
      if (!text) return ch->say(errorLine(id, kFailed, text.error().Text()));
      ch->say(answerLine(id, *text));
    });
  }

  std::string name_;
  // Const and shared, because running calls read the list from their own threads, possibly after
  // ServeOn returned.
  std::shared_ptr<const std::vector<Tool>> tools_;
  std::map<std::string, size_t, std::less<>> byName_;
  // Each task holds a copy of this pointer, so a late answer still has a channel to go to.
  std::shared_ptr<channel> ch_;
};

std::string serverName(std::string_view name) {
  if (!name.empty()) return std::string(name);
  const char* env = std::getenv("VORL_SERVED_MODULE");
  // A variable that is set but empty counts as unset.
  if (env != nullptr && *env != '\0') return env;
  return "bundle";
}

}  // namespace

Status ServeOn(std::string_view name, std::vector<Tool> tools, int input, int output) {
  // A call of a tool without a function would end the process; refuse it
  // before anything is served.
  for (const Tool& t : tools) {
    if (!t.Run) return Fail(platform::fmt::Errorf("the tool %q has no function to run", t.Name));
  }
  // A write to a runtime that went away must fail, not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  auto ch = std::make_shared<channel>(output);
  server srv(serverName(name), std::move(tools), ch);
  // This must precede the first read, so that whatever a request starts already finds this channel
  // current.
  makeCurrent(ch);
  // Without a task to send it on, the announcement is not sent; serving
  // goes on.
  (void)platform::task::Go([](const platform::context::Context&) { (void)announce1(); });

  lineReader reader(input);
  for (;;) {
    Result<std::optional<std::string_view>> line = reader.Next();
    // A read error is returned and the end of input is a success; neither way waits for tasks that
    // still run.
    if (!line) return Fail(line.error());
    if (!*line) return Ok();
    srv.line(**line);
  }
}

Status Serve(std::string_view name, std::vector<Tool> tools) {
  return ServeOn(name, std::move(tools), STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace vorl::sdk
