// The values the kit's two links to the vorl share: the records of a kept
// state (host-kept or in a bus bucket), the lost-race error, the value that
// travels as JSON and the options of an emitted event. Both the host channel
// and the bus connection speak them, and neither needs the other for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/errors/errors.h"
#include "platform/json/any.h"
#include "platform/json/codec.h"

namespace vorl::sdk {

namespace json = platform::json;

// The error code with which the runtime reports a write that lost to
// another writer.
inline constexpr int64_t CodeChanged = -32010;

// A revision-guarded write lost to another writer. A request the runtime
// refused with CodeChanged matches it under Is(), and so do the bus-side
// state writes that wrap it.
extern const Error& ErrChanged;  // "the key was written by another writer first"

// One record of a kept state. A key with no record has no entry.
struct StateEntry {
  std::string Key;
  json::Raw Value;  // kept as received
  uint64_t Revision = 0;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("key", &StateEntry::Key), json::Field("value", &StateEntry::Value),
                        json::Field("revision", &StateEntry::Revision));
  }
  bool operator==(const StateEntry&) const = default;
};

// One change heard by a watch of a kept state.
struct StateChange {
  std::string State;
  std::string Key;
  std::string Op;   // "put" for a written record, "delete" for a removed one
  json::Raw Value;  // none on a "delete"
  uint64_t Revision = 0;
  // True while the records that existed when the watch began are handed
  // over, false for later changes.
  bool Current = false;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("state", &StateChange::State), json::Field("key", &StateChange::Key),
                        json::Field("op", &StateChange::Op), json::Field("value", &StateChange::Value, json::OmitEmpty),
                        json::Field("revision", &StateChange::Revision), json::Field("current", &StateChange::Current));
  }
  bool operator==(const StateChange&) const = default;
};

// A value that travels as JSON: a generic value, or a JSON text that is
// written as it stands (re-compacted).
class JSONValue {
 public:
  // null.
  JSONValue() = default;
  JSONValue(json::Any v) : any_(std::move(v)) {}
  // A text, written as a JSON string.
  JSONValue(std::string text) : any_(json::Any::String(std::move(text))) {}
  JSONValue(const char* text) : any_(json::Any::String(text)) {}
  // A JSON text written as it is.
  static JSONValue Raw(std::string text) {
    JSONValue v;
    v.raw_ = std::move(text);
    v.isRaw_ = true;
    return v;
  }
  // A record with a field table, written through it.
  template <class T>
    requires requires { T::JsonFields(); }
  static JSONValue Of(const T& record) {
    Result<std::string> text = json::Marshal(record);
    if (!text) {
      JSONValue v;
      v.err_ = text.error();
      return v;
    }
    return Raw(std::move(*text));
  }

  // The compact JSON text; an error when the value cannot be written as
  // JSON (a text that is not one JSON value, a float JSON cannot hold).
  Result<std::string> Text() const;

 private:
  json::Any any_;
  std::string raw_;
  bool isRaw_ = false;
  std::optional<Error> err_;  // a record that could not be written
};

// The options of one emission; an empty field is not given.
struct EmitOptions {
  std::string CausationID;  // the id of the event that caused this one
  std::string Schema;       // the name of the body's schema
  std::string MessageID;    // the id to give the event instead of a new one
};

}  // namespace vorl::sdk
