/*
 * Holds the rules for answers and for the assigner's asks, and hands them to the versioned encoder
 * and decoder. An ask goes through the same check when written and when read, together with the
 * key it is kept under.
 */
#include "sdk/delivery/ask_records.h"

#include "platform/fmt/fmt.h"
#include "sdk/delivery/ask_keys.h"
#include "sdk/delivery/envelope.h"

namespace vorl::sdk::delivery {

using platform::fmt::Sprintf;

Status checkAnswer(const Answer& answer) {
  const std::pair<std::string_view, const std::string*> required[] = {
      {"option", &answer.Option}, {"warrant", &answer.Warrant}, {"words", &answer.Words}};
  // The first empty field in table order is the one reported.
  for (const auto& [name, value] : required) {
    if (value->empty()) return Fail(Sprintf("delivery: an answer has no %s", name));
  }
  return Ok();
}

Result<Answer> DecodeAnswer(std::string_view bytes) { return decodeVersioned<Answer>(bytes, checkAnswer); }

Status checkAssignerAsk(std::string_view key, const AssignerAsk& ask) {
  auto k = ParseAnyAskKey(key);
  if (!k) return Fail(k.error());
  if (auto proof = AskNeedsProof(k->Kind); proof && *proof) {
    return Fail(Sprintf("delivery: the assigner asks no %s ask: it needs proof of who answered", k->Kind));
  }
  // AskingID would give a negative asking the first asking's id, so the comparison below would not
  // catch it.
  if (ask.Asking < 0) return Fail(Sprintf("delivery: the ask's asking %d is negative", ask.Asking));
  // The id is worked out again from the key, so an ask paired with another key is refused.
  std::string want = AskingID(key, ask.Asking);
  if (ask.Ask.ID != want) {
    return Fail(Sprintf("delivery: the ask's id %q is not %q, the id its key and asking %d give", ask.Ask.ID, want,
                        ask.Asking));
  }
  if (ask.Ask.Options.empty()) return Fail("delivery: the ask has no option");
  return Ok();
}

Result<std::string> EncodeAssignerAsk(std::string_view key, const AssignerAsk& ask) {
  return encodeVersioned(ask, [key](const AssignerAsk& a) { return checkAssignerAsk(key, a); });
}

Result<AssignerAsk> DecodeAssignerAsk(std::string_view key, std::string_view bytes) {
  return decodeVersioned<AssignerAsk>(bytes, [key](const AssignerAsk& a) { return checkAssignerAsk(key, a); });
}

}  // namespace vorl::sdk::delivery
