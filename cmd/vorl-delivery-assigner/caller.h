// How the put acts reach the bus: calls of tools and seat verbs, and the
// assigner's events. The bus mode serves it from the second connection;
// tests hand in their own.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"
#include "sdk/wire/values.h"

namespace vorl::assigner {

class Caller {
 public:
  virtual ~Caller() = default;
  // A tool ("<module>.<tool>") or a seat verb ("seat:<seat>.<verb>") on any
  // node; the answer's raw result.
  virtual Result<platform::json::Raw> Call(const std::string& key, const platform::json::Raw& body) = 0;
  // The same on one named node.
  virtual Result<platform::json::Raw> CallOn(const std::string& node, const std::string& key,
                                             const platform::json::Raw& body) = 0;
  // Publishes an event of the assigner.
  virtual Status Emit(std::string_view eventType, const sdk::JSONValue& body) = 0;
};

}  // namespace vorl::assigner
