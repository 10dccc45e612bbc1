// Arbitrary bytes through the readers of operator asks, answers, steps and
// ask keys. None may crash. An assigner's ask that decodes must encode and
// decode back to itself; a step that decodes must write the same bytes on
// every round after the first; an ask key that parses (merge keys aside,
// whose group part need not be canonical) must be built again byte for byte.
//
// The input is a key, a line feed, and a record's bytes; without a line feed
// it is both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/json/codec.h"
#include "sdk/asks/ask.h"
#include "sdk/delivery/ask_keys.h"
#include "sdk/delivery/ask_records.h"
#include "sdk/delivery/buildrun/step.h"

namespace {

using namespace vorl::sdk::delivery;

void require(bool ok) {
  if (!ok) std::abort();
}

void askKey(std::string_view key) {
  // The empty key is no ask key; its id alone begins with the "-".
  if (!key.empty()) require(vorl::sdk::asks::usableID(AskID(key)));
  auto k = ParseAnyAskKey(key);
  if (!k || k->Kind == AskKindMerge) return;
  vorl::Result<std::string> built = std::string();
  if (k->Kind == AskKindHold)
    built = HoldAskKey(k->Module, k->FP);
  else if (k->Kind == AskKindRestore)
    built = RestoreAskKey(k->Node, k->Module, k->FP);
  else if (k->Kind == AskKindBackup)
    built = BackupAskKey(k->Node, k->Module, k->FP);
  else if (k->Kind == AskKindRecord)
    built = RecordAskKey(k->Node, k->Module, k->Composed);
  require(built && *built == key);
}

void assignerAsk(std::string_view key, std::string_view bytes) {
  auto got = DecodeAssignerAsk(key, bytes);
  if (!got) return;
  (void)got->Ask.Check(vorl::platform::clock::Time::Date(2025, 1, 1, 0, 0, 0));
  (void)got->Ask.Digest();
  auto again = EncodeAssignerAsk(key, *got);
  require(again.has_value());
  auto back = DecodeAssignerAsk(key, *again);
  require(back.has_value() && *back == *got);
}

void step(std::string_view bytes) {
  namespace buildrun = vorl::sdk::delivery::buildrun;
  auto got = buildrun::DecodeStep(bytes);
  if (!got) return;
  auto written = vorl::platform::json::Marshal(*got);
  require(written.has_value());
  const std::string& first = *written;
  auto back = buildrun::DecodeStep(first);
  require(back.has_value() && vorl::platform::json::Marshal(*back) == first);
  buildrun::ComposeAnswer answer;
  (void)vorl::platform::json::Unmarshal(got->Result.text, answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto cut = input.find('\n');
  std::string_view key = cut == std::string_view::npos ? input : input.substr(0, cut);
  std::string_view bytes = cut == std::string_view::npos ? input : input.substr(cut + 1);
  if (key.size() <= 512) askKey(key);
  assignerAsk(key, bytes);
  (void)DecodeAnswer(bytes);
  step(bytes);
  return 0;
}
