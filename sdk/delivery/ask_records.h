// The records of operator asks in the delivery buckets: the assigner's own
// asks, kept under their ask keys in its asks bucket, and the operator's
// answers, which the teller writes under the same keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"
#include "sdk/asks/ask.h"

namespace vorl::sdk::delivery {

// The operator's answer to the ask kept under the same key.
struct Answer {
  int64_t V = 0;
  std::string Option;  // the id of the option chosen
  // Who may count the answer. Its part before the first "@" (the whole text
  // when there is none) is the id of the asking it answers, so an answer to
  // an earlier asking never counts for a later one.
  std::string Warrant;
  std::string Words;

  bool operator==(const Answer&) const = default;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("v", &Answer::V), json::Field("option", &Answer::Option),
                        json::Field("warrant", &Answer::Warrant), json::Field("words", &Answer::Words));
  }
};

Status checkAnswer(const Answer& answer);
Result<Answer> DecodeAnswer(std::string_view bytes);

// One of the assigner's asks. Re-asking under one key raises Asking, and
// every asking has its own id: the ask's id must be AskingID of its key and
// asking.
struct AssignerAsk {
  int64_t V = 0;
  asks::Ask Ask;
  int64_t Asking = 0;  // 0 and 1 both mean the first

  bool operator==(const AssignerAsk&) const = default;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("v", &AssignerAsk::V), json::Field("ask", &AssignerAsk::Ask),
                        json::Field("asking", &AssignerAsk::Asking, json::OmitEmpty));
  }
};

// The record's own check against the key it is kept under; it does not run
// the ask's full check.
Status checkAssignerAsk(std::string_view key, const AssignerAsk& ask);
Result<std::string> EncodeAssignerAsk(std::string_view key, const AssignerAsk& ask);
Result<AssignerAsk> DecodeAssignerAsk(std::string_view key, std::string_view bytes);

}  // namespace vorl::sdk::delivery
