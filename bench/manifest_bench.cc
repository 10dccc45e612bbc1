// The manifest document reader and writer against the bare parse of the
// same bytes. Two corpora: one realistic manifest of about 50 KB, written
// indented as a repository keeps it, and a shelf of 1,000 small manifests.
// "floor/<corpus>" is a bare simdjson DOM parse and "parse/<corpus>" this
// project's, both as byte rates; "read-<corpus>/ours" reads the manifests
// beside "read-<corpus>/bare", this project's bare parse of the same texts,
// so that scripts/bench.sh prints the reader's time over the parse's and
// the manifests it reads a second. "fields/<corpus>" is the keyed members'
// table decode alone, what the reader's own steps add to.
#include <simdjson.h>

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "sdk/catalogue/document/document.h"

namespace json = vorl::platform::json;
namespace catalogue = vorl::sdk::catalogue;

namespace {

// Kept this short because it is spliced between raw string pieces all through the builders below.
std::string n(size_t i) { return std::to_string(i); }

// A compact JSON text laid out two spaces a level, one member a line.
std::string indented(const std::string& compact) {
  // Expects valid JSON with no white space outside strings. It copies every character and only
  // adds line breaks and spaces, so the document's meaning does not change.
  std::string out;
  out.reserve(compact.size() * 2);
  int depth = 0;
  bool inString = false;
  // Indents by the depth at the time of the call, so callers change depth first.
  auto line = [&] {
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
  };
  for (size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    out += c;
    if (inString) {
      // An escape is copied together with the character after it, so an escaped quote does not end
      // the string and brackets or commas further on are still taken as text.
      if (c == '\\')
        out += compact[++i];
      else if (c == '"')
        inString = false;
    } else {
      switch (c) {
        case '"': inString = true; break;
        case '{':
        case '[':
          ++depth;
          line();
          break;
        case ',': line(); break;
        case ':': out += ' '; break;
        default: break;
      }
    }
    // Looks one character ahead so that a closing bracket lands on its own line, one level out.
    // For [1], the "[" starts a line indented by two, the "1" sees the "]" coming and starts one
    // indented by none. An empty {} becomes a brace, a line of two spaces and a brace, which is
    // still valid JSON.
    if (!inString && i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
      --depth;
      line();
    }
  }
  return out;
}

// A manifest of a busy module: every kind of member, the richer shapes of
// requires, secrets and contributes included.
std::string bigManifest() {
  // The text is joined from raw pieces, and a bracket opened in one is closed at the start of a
  // later one, so the pieces cannot be reordered or dropped singly.
  std::string d = R"({"module":"shop.api","version":"2.14.1","slug":"shop-api","provides":[)";
  for (size_t i = 0; i < 24; ++i) {
    if (i) d += ',';
    // Offers 0, 3, 6 and so on, 8 of the 24, take the object form; the others are bare names. The
    // reader meets both shapes in one list.
    d +=
        i % 3
            ? R"("provision-)" + n(i) + '"'
            : R"({"name":"provision-)" + n(i) +
                  R"(","scope":"vorl","credential":{"issued-by":"software","tool":"issue"},"keeps-consumer-data":true})";
  }
  d += R"(],"requires":[)";
  for (size_t i = 0; i < 20; ++i) {
    if (i) d += ',';
    // Every fourth need, 5 of the 20, is an object marked optional.
    d += i % 4 ? R"("needs-)" + n(i) + '"' : R"({"name":"needs-)" + n(i) + R"(","optional":true})";
  }
  // Starts with a comma because it always follows the needs above, and its last bracket closes the
  // requires list.
  d +=
      R"(,{"name":"s3-bucket","shares":[{"to":"seat:web","methods":["get"]},{"to":"shop-web","methods":["get","put"]}]}])";
  d += R"(,"emits":[)";
  // The separating comma is folded into the opening quote: entry 0 adds "order-0" and entry 1 adds
  // a comma and then "order-1".
  for (size_t i = 0; i < 30; ++i) d += (i ? ",\"order-" : "\"order-") + n(i) + '"';
  d += R"(],"consumes":[)";
  for (size_t i = 0; i < 30; ++i) d += (i ? ",\"billing.invoice-" : "\"billing.invoice-") + n(i) + '"';
  d += R"(],"claims":[{"name":"node-bar","serves":["status"],"renders":{"block":"{{.}}"}},{"name":"vorl-vault"}])";
  d += R"(,"seats":[{"name":"shop-intake","scope":"node","accepts":["order"],"serves":[)";
  for (size_t i = 0; i < 10; ++i) {
    if (i) d += ',';
    // Each served entry carries a small nested schema, which makes this the deepest part of the
    // document.
    d += R"({"name":"take-)" + n(i) + R"(","description":"takes an order of kind )" + n(i) +
         R"(","input":{"type":"object","properties":{"id":{"type":"string"}}}})";
  }
  d += R"(],"retain-seconds":60}],"tools":[)";
  for (size_t i = 0; i < 30; ++i) d += (i ? ",\"tool_" : "\"tool_") + n(i) + '"';
  d += R"(],"invokes":["billing.charge","ledger.post"],"state":[)";
  for (size_t i = 0; i < 12; ++i) {
    if (i) d += ',';
    // Even entries are objects with a history and a lifetime, odd ones bare names.
    d += i % 2 ? R"("carts-)" + n(i) + '"' : R"({"name":"orders-)" + n(i) + R"(","history":5,"ttl-seconds":3600})";
  }
  d += R"(],"logs":["audit",{"name":"access","max-mib":50}],"streams":[)";
  for (size_t i = 0; i < 12; ++i) {
    if (i) d += ',';
    d += R"({"name":"stream-)" + n(i) + R"(","events":["shop.order-)" + n(i) +
         R"(","shop.refund.*"],"max-age-days":14,"max-mib":512})";
  }
  d += R"(],"settings":{)";
  for (size_t i = 0; i < 110; ++i) {
    if (i) d += ',';
    // The default changes type from one setting to the next: setting 2 gets the number 50 and
    // setting 3 the string "value-3".
    d += R"("setting-)" + n(i) + R"(":{"kind":"preference","default":)" +
         (i % 2 ? "\"value-" + n(i) + '"' : n(i * 25)) + R"(,"why":"how the shop answers request )" + n(i) +
         R"( — with <care> & speed"})";
  }
  // Adjacent literals are joined by the compiler into one piece. The names in it refer to each
  // other: the dump goes into "dumps" and the consumer data of provision-0 is in "orders", both
  // ids in the own list, and provision-0 is an offer that keeps consumer data.
  d += R"(},"data":{"own":[{"id":"orders","path":"${dir:data}/orders","class":"irreplaceable",)"
       R"("backup":{"dump":"shopctl dump","into":"dumps"},"within":"24h"},)"
       R"({"id":"dumps","path":"${dir:data}/dumps","class":"valuable","backup":"copy"},)"
       R"({"id":"cache","path":"${dir:cache}","class":"cache"}],)"
       R"("consumers":{"provision-0":{"class":"valuable","in":"orders","why":"their carts"}}},)"
       R"("upgrade":{"policy":"record","why":"the schema moves with each build"},)"
       R"("unhealthy":{"severity":"urgent","why":"nobody can buy"},"resources":[)";
  for (size_t i = 0; i < 40; ++i) {
    if (i) d += ',';
    // In a raw string the \n stays a backslash and an n, which is the JSON escape; a real line
    // break here would make the text invalid. The settings named are 0 to 39, all among the 110
    // written above.
    d += R"({"id":"file-)" + n(i) + R"(","type":"file","path":"/etc/shop/)" + n(i) +
         R"(.conf","content":"port=${setting:setting-)" + n(i) + R"(}\nname=shop","mode":420})";
  }
  d += R"(],"accesses":[{"id":"media","path":"/srv/media","mode":"read-write"}],"contributes":{)";
  for (size_t i = 0; i < 20; ++i) {
    // The keys needs-0 to needs-19 are the names listed under requires, so each contribution
    // belongs to a need the manifest has.
    d += (i ? ",\"needs-" : "\"needs-") + n(i) + "\":";
    d += i % 5 ? R"({"path":"/shop/)" + n(i) + R"(","weight":)" + n(i) + "}"
               : R"({"media":{"public":true},"logs":{"public":false,"days":30}})";
  }
  d += R"(},"serves":{"provision-1":{"url":"https://shop.example/api","timeout":30}},"build":{"artifacts":[)";
  for (size_t i = 0; i < 6; ++i) {
    if (i) d += ',';
    d += R"({"name":"bin-)" + n(i) + R"(","kind":"binary","from":"src/cmd/)" + n(i) +
         R"(","language":"cpp","entrypoints":["main"],"env":{"MODE":"release"}})";
  }
  d += R"(]},"secrets":{)";
  for (size_t i = 0; i < 20; ++i) {
    d += (i ? ",\"needs-" : "\"needs-") + n(i) + "\":";
    // Three secrets in four are a single path. Every fourth is an object with a path for the user
    // and one for the password.
    d += i % 4 ? R"("/run/secrets/)" + n(i) + '"'
               : R"({"user":"/run/u-)" + n(i) + R"(","password":"/run/p-)" + n(i) + R"("})";
  }
  d += R"(},"own-secrets":{"api-key":"/run/own/api","db-*":{"path":"/run/own/db-*","taken":"at-start"}},)"
       R"("listens":[{"name":"http","port":8080,"from":"vorl"},{"name":"metrics","port":9100,"from":"machine"}],)"
       R"("environment":{"variables":{"SHOP_MODE":"live"},"path":[{"entry":"/opt/shop/bin","at":"start"}]},)"
       R"("items":[)";
  for (size_t i = 0; i < 40; ++i) {
    if (i) d += ',';
    // The order attribute is quoted, so it is a string like the icon beside it and not a number.
    d += R"({"collection":"menu","name":"entry-)" + n(i) + R"(","content":"Shop )" + n(i) +
         R"(","attributes":{"icon":"cart","order":")" + n(i) + R"("}})";
  }
  // The guards repeat the two ports given under listens, so a change to one belongs in both.
  d += R"(],"guards":[8080,9100]})";
  return indented(d);
}

// A small manifest, one of a shelf; every tenth in the config form.
std::string smallManifest(size_t i) {
  // Chosen once and used in two places, because the placeholder in the resource must match the
  // form: ${config:port} with a config member and ${setting:port} with a settings one.
  bool config = i % 10 == 0;
  // The digits are joined as text, not added: for i = 7 the port is 807 and the version 1.0.0.
  // Needs are mixed too, as each i divisible by three gives postgres in the object form.
  std::string d = R"({"module":"mod-)" + n(i) + R"(","version":"1.)" + n(i % 7) + R"(.0","provides":["svc-)" + n(i) +
                  R"("],"requires":["vorl-bus",)" +
                  (i % 3 ? R"("postgres")" : R"({"name":"postgres","optional":true})") +
                  R"(],"emits":["changed"],"tools":["status","reload"],"state":["cache"],)" +
                  (config ? R"("config":{"port":{"type":"number","default":80)" + n(i % 10) + "}},"
                          : R"("settings":{"port":{"kind":"preference","default":80)" + n(i % 10) +
                                R"(,"why":"a port people know"}},)") +
                  R"("resources":[{"id":"conf","type":"file","path":"/etc/mod.conf","content":"port=${)" +
                  (config ? "config" : "setting") + R"(:port}"}],"secrets":{"postgres":"/run/pg"},)" +
                  R"("listens":[{"name":"http","port":80)" + n(i % 10) + R"(,"from":"vorl"}]})";
  // Left compact, unlike the big manifest, so the shelf has almost no white space to skip.
  return d;
}

const std::string& manifest() {
  static const std::string text = bigManifest();
  return text;
}

const std::vector<std::string>& shelf() {
  // Built on the first call and shared by all the shelf benchmarks, which therefore see the same
  // texts in the same order.
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (size_t i = 0; i < 1000; ++i) out.push_back(smallManifest(i));
    return out;
  }();
  return all;
}

int64_t shelfBytes() {
  int64_t total = 0;
  for (const std::string& m : shelf()) total += static_cast<int64_t>(m.size());
  return total;
}

// Reads every text each pass and counts manifests and bytes.
void readAll(benchmark::State& state, const std::vector<std::string>& texts, int64_t bytes) {
  // An untimed pass over all the texts first. Anything that does not read ends the benchmark
  // before its loop starts, so the timed loop can leave the status unchecked.
  for (const std::string& t : texts) {
    catalogue::Manifest m;
    vorl::Status st = catalogue::readManifest(t, m);
    if (!st) return state.SkipWithError(st.error().Text().c_str());
    // A read can succeed and still report a member it does not know. That counts as a failure
    // here, since the time would then be for a manifest only partly understood.
    if (!m.UnknownField().empty()) return state.SkipWithError(m.UnknownField().c_str());
  }
  // One record read into again and again, as a caller reading many does:
  // each read resets what the last one left.
  catalogue::Manifest m;
  for (auto _ : state) {
    for (const std::string& t : texts) {
      vorl::Status st = catalogue::readManifest(t, m);
      benchmark::DoNotOptimize(st);
      benchmark::DoNotOptimize(m);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
  // A whole-number mean: the exact size for the single big manifest, rounded down for the shelf of
  // 1,000.
  state.SetLabel(std::to_string(bytes / static_cast<int64_t>(texts.size())) + " bytes a manifest");
}

// The keyed members' table decode alone, without the reader's own steps
// (the richer shapes then fail to decode): what the reader adds to it.
void fieldsAll(benchmark::State& state, const std::vector<std::string>& texts, int64_t bytes) {
  for (auto _ : state) {
    for (const std::string& t : texts) {
      // A new record for each text, where readAll reuses one, so this figure includes making and
      // freeing the record.
      catalogue::Manifest m;
      vorl::Status st = catalogue::decodeFields(t, m);
      benchmark::DoNotOptimize(st);
      benchmark::DoNotOptimize(m);
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

void writeAll(benchmark::State& state, const std::vector<std::string>& texts, int64_t bytes) {
  // Every manifest is read into its slot before the loop, so the time below is the writer's alone.
  std::vector<catalogue::Manifest> read(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    if (!catalogue::readManifest(texts[i], read[i])) return state.SkipWithError("a manifest did not read");
  }
  for (auto _ : state) {
    for (const catalogue::Manifest& m : read) {
      auto text = catalogue::WriteManifest(m);
      benchmark::DoNotOptimize(text);
    }
  }
  // Bytes of the texts that were read, not of those written. For the big manifest that includes
  // its indentation.
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

void floorAll(benchmark::State& state, const std::vector<std::string>& texts, int64_t bytes) {
  // Copied before the timing starts, with the spare bytes simdjson needs past the end of a text.
  std::vector<simdjson::padded_string> padded;
  for (const std::string& t : texts) padded.emplace_back(t);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    for (const auto& p : padded) {
      simdjson::dom::element doc;
      if (parser.parse(p).get(doc) != simdjson::SUCCESS) state.SkipWithError("simdjson refused a manifest");
      benchmark::DoNotOptimize(doc);
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

void parseAll(benchmark::State& state, const std::vector<std::string>& texts, int64_t bytes) {
  for (auto _ : state) {
    for (const std::string& t : texts) {
      // The same call as in bareAll; the two differ in what they report, this one giving a byte
      // rate to set against the floor.
      auto doc = json::ParseWholeView(t);
      if (!doc) state.SkipWithError("a manifest did not parse");
      benchmark::DoNotOptimize(doc);
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

// The bare parse counted in manifests, beside the reader.
void bareAll(benchmark::State& state, const std::vector<std::string>& texts) {
  for (auto _ : state) {
    for (const std::string& t : texts) {
      auto doc = json::ParseWholeView(t);
      if (!doc) state.SkipWithError("a manifest did not parse");
      benchmark::DoNotOptimize(doc);
    }
  }
  // Sets no byte rate, just as readAll does not, so the two sides of a pair report the same
  // figures.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

const std::vector<std::string>& big() {
  // The big manifest as a list of one, so the same loops serve both corpora.
  static const std::vector<std::string> one{manifest()};
  return one;
}
int64_t bigBytes() { return static_cast<int64_t>(manifest().size()); }

// In this and the wrappers below, the arguments are worked out before the loop function starts, so
// building a corpus on first use is never timed.
void floorManifest(benchmark::State& s) { floorAll(s, big(), bigBytes()); }
void parseManifest(benchmark::State& s) { parseAll(s, big(), bigBytes()); }
// Has the same name as the catalogue's reader, so calls meant for that one are written with their
// namespace.
void readManifest(benchmark::State& s) { readAll(s, big(), bigBytes()); }
void bareManifest(benchmark::State& s) { bareAll(s, big()); }
void writeManifest(benchmark::State& s) { writeAll(s, big(), bigBytes()); }
void fieldsManifest(benchmark::State& s) { fieldsAll(s, big(), bigBytes()); }
void fieldsShelf(benchmark::State& s) { fieldsAll(s, shelf(), shelfBytes()); }
void floorShelf(benchmark::State& s) { floorAll(s, shelf(), shelfBytes()); }
void parseShelf(benchmark::State& s) { parseAll(s, shelf(), shelfBytes()); }
void readShelf(benchmark::State& s) { readAll(s, shelf(), shelfBytes()); }
void bareShelf(benchmark::State& s) { bareAll(s, shelf()); }
void writeShelf(benchmark::State& s) { writeAll(s, shelf(), shelfBytes()); }

}  // namespace

BENCHMARK(floorManifest)->Name("floor/manifest");
BENCHMARK(parseManifest)->Name("parse/manifest");
BENCHMARK(fieldsManifest)->Name("fields/manifest");
BENCHMARK(bareManifest)->Name("read-manifest/bare");
BENCHMARK(readManifest)->Name("read-manifest/ours");
BENCHMARK(writeManifest)->Name("write/manifest");
BENCHMARK(floorShelf)->Name("floor/shelf");
BENCHMARK(parseShelf)->Name("parse/shelf");
BENCHMARK(fieldsShelf)->Name("fields/shelf");
BENCHMARK(bareShelf)->Name("read-shelf/bare");
BENCHMARK(readShelf)->Name("read-shelf/ours");
BENCHMARK(writeShelf)->Name("write/shelf");

BENCHMARK_MAIN();
