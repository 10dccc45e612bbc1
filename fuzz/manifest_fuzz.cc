// Arbitrary bytes through the manifest document reader: they read into a
// manifest or give an error, never a crash or a sanitizer report. What is
// read writes back to a text that reads again; once written, the normal
// form holds still; and a document whose top-level keys name the reader's
// own members exactly reads back to the same record.
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/json/json.h"
#include "sdk/catalogue/document/document.h"

namespace json = vorl::platform::json;
namespace catalogue = vorl::sdk::catalogue;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// A key the reader looks up exactly that the record's decode would also
// take under another spelling; such documents change shape on the way
// back, as the writer spells every key exactly.
bool foldsOntoAnOwnKey(std::string_view key) {
  static constexpr std::string_view kOwn[] = {"settings",    "config",   "consumes",        "secrets",
                                              "contributes", "requires", "requires-shares", "optional-requires"};
  for (std::string_view own : kOwn) {
    if (key != own && json::detail::FoldEqual(key, own)) return true;
  }
  return false;
}

bool spelledExactly(std::string_view text) {
  auto doc = json::ParseWholeView(text);
  if (!doc) return false;
  for (json::Member m : doc->Root().Members()) {
    if (foldsOntoAnOwnKey(m.key)) return false;
  }
  return true;
}

catalogue::Manifest readBack(const std::string& text) {
  catalogue::Manifest m;
  require(catalogue::readManifest(text, m).has_value());
  return m;
}

void fuzzOne(std::string_view text) {
  catalogue::Manifest first;
  if (!catalogue::readManifest(text, first)) return;

  auto written = catalogue::WriteManifest(first);
  require(written.has_value());
  catalogue::Manifest second = readBack(*written);
  require(second.UnknownField().empty());

  // The record comes back, bar the reader's note and the form marks, which
  // the writer does not keep and which decide the settings' words.
  if (second.forms == first.forms && spelledExactly(text)) {
    catalogue::Manifest expected = first;
    expected.unknown.clear();
    require(second == expected);
  }

  // Written again, the normal form converges within a few rounds.
  std::string previous = *written;
  catalogue::Manifest now = second;
  bool still = false;
  for (int round = 0; round < 3 && !still; ++round) {
    auto again = catalogue::WriteManifest(now);
    require(again.has_value());
    catalogue::Manifest next = readBack(*again);
    still = *again == previous && next == now;
    previous = std::move(*again);
    now = std::move(next);
  }
  require(still);
}

void* fuzzOnThread(void* arg) {
  fuzzOne(*static_cast<std::string_view*>(arg));
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Deeply nested inputs run on a thread with room for the recursive
  // readers and writers under the sanitizers' large frames.
  if (std::count(text.begin(), text.end(), '[') + std::count(text.begin(), text.end(), '{') < 256) {
    fuzzOne(text);
    return 0;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{512} << 20);
  pthread_t thread;
  if (pthread_create(&thread, &attr, fuzzOnThread, &text) != 0) std::abort();
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return 0;
}
