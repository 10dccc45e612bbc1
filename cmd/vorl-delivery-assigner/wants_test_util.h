// A small vorl for the tests of the wants step and the holds: a mirror
// filled with encoded records, a passer whose writes land in a recording
// sink (and in the mirror, as the bus's would) and whose conditions are
// recorded by a publisher that can be made to fail.
#pragma once

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "cmd/vorl-delivery-assigner/passer.h"
#include "cmd/vorl-delivery-assigner/passer_access.h"
#include "platform/errors/errors.h"
#include "sdk/delivery/ask_keys.h"
#include "sdk/delivery/ask_records.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/keys.h"
#include "sdk/delivery/want.h"

namespace vorl::assigner::testing {

namespace delivery = sdk::delivery;

inline std::string fpOf(char c) { return "src2:" + std::string(64, c); }
inline std::string digestOf(char c) { return "sha256:" + std::string(64, c); }

struct Written {
  std::string bucket, key;
  std::optional<std::string> value;  // none for a delete
};

class Vorl {
 public:
  Vorl() : p(&buckets, &world, log(), config(), sink()) {}

  // ---- the peers' records ----------------------------------------------
  void module(std::string_view name, std::string_view fp, std::string_view manifest = "") {
    std::string rec = R"({"v":1,"fp2":")" + std::string(fp) + R"(","repository":"dalme/x","commit":"c")";
    if (!manifest.empty()) rec += R"(,"manifest":")" + std::string(manifest) + R"(")";
    store(kModulesBucket, std::string(name), rec + "}");
  }
  void assign(std::string_view node, std::string_view module) {
    store(kAssignmentsBucket, std::string(node) + "-" + std::string(module),
          R"({"node":")" + std::string(node) + R"(","module":")" + std::string(module) + R"("})");
  }
  void online(std::string_view node, bool on = true) {
    store(kPresenceBucket, std::string(node), std::string(R"({"v":1,"online":)") + (on ? "true" : "false") + "}");
  }
  void built(std::string_view module, std::string_view fp) {
    store(kBuilderBuildsBucket, *delivery::BuilderBuildKey(module, fp),
          R"({"v":1,"state":"done","by":"builder-1","step":"test","manifest":")" + std::string(64, 'e') + R"("})");
  }
  void grant(std::string_view module, std::string_view fp, std::string_view record = R"({"v":1})") {
    store(kGrantsBucket, *delivery::ControllerGrantKey(module, fp), std::string(record));
  }
  void composed(std::string_view node, std::string_view module, std::string_view fp, std::string_view digest,
                std::string_view judgement = "neither") {
    store(kComposedBucket, *delivery::ComposedKey(node, module, fp),
          R"({"v":1,"digest":")" + std::string(digest) + R"(","judgement":")" + std::string(judgement) + R"("})");
  }
  void have(std::string_view node, std::string_view module, std::string_view fp, std::string_view health = "ok",
            std::string_view phase = "running", std::string_view detail = "") {
    std::string rec = R"({"v":1,"fp":")" + std::string(fp) + R"(","phase":")" + std::string(phase) + R"(","health":")" +
                      std::string(health) + R"(")";
    if (!detail.empty()) rec += R"(,"detail":")" + std::string(detail) + R"(")";
    store(kHaveBucket, *delivery::HaveKey(node, module), rec + "}");
  }
  // The operator's answer to the ask stored under key, warranted for its
  // current id (or for the given one).
  void answer(const std::string& key, std::string_view option, std::optional<std::string> id = std::nullopt) {
    if (!id) id = storedAsk(key).value_or(delivery::AssignerAsk{}).Ask.ID;
    store(kAnswersBucket, key,
          R"({"v":1,"option":")" + std::string(option) + R"(","warrant":")" + *id + R"(@op","words":"ok"})");
  }
  // A module ready to be wanted on each node at fp: built, granted, every
  // node online and composed with its own digest.
  void ready(std::string_view name, std::string_view fp, const std::vector<std::string>& nodes, char digest = 'd') {
    module(name, fp);
    built(name, fp);
    grant(name, fp);
    for (const std::string& node : nodes) {
      assign(node, name);
      online(node);
      composed(node, name, fp, digestOf(digest));
    }
  }
  // Reads a manifest into the mirror's cache as the indexer would hand it
  // over; gives why it cannot be used ("" when it can).
  std::string manifest(const std::string& digestHex, std::string_view module, std::string_view manifestJSON) {
    std::string quoted;
    for (char c : manifestJSON) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    const std::string record = R"({"v":1,"module":")" + std::string(module) + R"(","manifest":")" + quoted + R"("})";
    Getter get = [&record](const Context&, const std::string&) -> Result<std::string> { return record; };
    return world.Manifest(ctx, get, digestHex).err;
  }
  void store(std::string_view bucket, const std::string& key, std::string value) {
    world.Put(bucket, key, std::move(value));
  }

  // ---- running and reading back ----------------------------------------
  void wants() {
    PasserAccess::runWants(p, ctx);
    flush();
  }
  void nodeWants() {
    PasserAccess::runNodeWants(p, ctx);
    flush();
  }
  void flush() { kit().flush(ctx); }
  StepKit& kit() { return PasserAccess::kit(p); }
  Holds& holds() { return PasserAccess::wants(p).holds(); }
  const std::optional<ByName<NeitherOne>>& neither() { return PasserAccess::wants(p).neither(); }
  // Forgets what was written and said so far.
  void forget() {
    writes.clear();
    said.clear();
    logs.clear();
  }
  std::optional<delivery::Want> want(std::string_view node, std::string_view module) const {
    Bytes b = world.Value(kWantsBucket, *delivery::WantKey(node, module));
    if (!b) return std::nullopt;
    Result<delivery::Want> w = delivery::DecodeWant(*b);
    if (!w) return std::nullopt;
    return *w;
  }
  std::optional<delivery::AssignerAsk> storedAsk(const std::string& key) const {
    Bytes b = world.Value(kAsksBucket, key);
    if (!b) return std::nullopt;
    Result<delivery::AssignerAsk> a = delivery::DecodeAssignerAsk(key, *b);
    if (!a) return std::nullopt;
    return *a;
  }
  std::vector<std::string> writtenKeys() const {
    std::vector<std::string> keys;
    for (const Written& wr : writes) keys.push_back((wr.value ? "put " : "delete ") + wr.key);
    return keys;
  }
  bool logged(std::string_view line) const {
    for (const std::string& l : logs) {
      if (l == line) return true;
    }
    return false;
  }
  std::string allLogs() const {
    std::string all;
    for (const std::string& l : logs) all += l + "\n";
    return all;
  }
  // The state of each condition said, in order: key and state.
  std::vector<std::string> saidKeys() const {
    std::vector<std::string> out;
    for (const sdk::asks::Condition& c : said) out.push_back(c.State + " " + c.Key);
    return out;
  }

  Mirror world;
  ByName<platform::bus::KeyValue> buckets;
  std::vector<Written> writes;
  std::vector<std::string> logs;
  std::vector<sdk::asks::Condition> said;
  // Keys whose writes the sink refuses.
  std::set<std::string> failing;
  bool sayFails = false;
  // The passer's clock.
  platform::clock::Time at = platform::clock::Time::Date(2026, 5, 1, 12, 0, 0);
  Context ctx;
  Passer p;

 private:
  PassConfig config() {
    return {.say = [this](const sdk::asks::Condition& c) -> Status {
              if (sayFails) return Fail("the operator channel is away");
              said.push_back(c);
              return Ok();
            },
            .now = [this] { return at; }};
  }
  LogFn log() {
    return [this](const std::string& line) { logs.push_back(line); };
  }
  WriteSink sink() {
    return
        [this](const std::string& bucket, const std::string& key, const std::optional<std::string>& value) -> Status {
          if (failing.contains(key)) return Fail("the bus refused it");
          writes.push_back({bucket, key, value});
          return Ok();
        };
  }
};

}  // namespace vorl::assigner::testing
