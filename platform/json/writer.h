// Compact JSON output in the bytes the peers' writer produces.
//
// Strings: \" \\ \n \r \t and the short \b \f; every other byte below 0x20
// as \u00XX in lower-case hex; < > & as \u003c \u003e \u0026; U+2028 and
// U+2029 as \u2028 \u2029; each invalid UTF-8 byte as \ufffd; DEL, "/" and
// all other text as it is. Floats: the shortest digits that read back the
// same, plain decimal unless |x| < 1e-6 or |x| >= 1e21 (then 1e-7, 1e+21),
// -0 as -0, 1.0 as 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/json/value.h"

namespace vorl::platform::json {

class Any;

// Appends s as a quoted JSON string with the escaping above.
void AppendQuoted(std::string& out, std::string_view s);
// A float in the writer's layout; NaN and the infinities have none and give
// "null".
std::string FormatFloat(double v);
// A JSON text re-compacted: white space outside strings dropped, < > & and
// U+2028/U+2029 inside strings escaped, every other byte kept (invalid UTF-8
// included). The text must be one valid JSON value.
Result<std::string> Compact(std::string_view text);
// A JSON text rewritten with every object's keys in bytewise order at every
// level (members of equal keys keep their order), numbers as written.
Result<std::string> SortKeys(std::string_view text);

class Writer {
 public:
  Writer() = default;

  void Null();
  void Bool(bool b);
  void Int(int64_t i);
  void Uint(uint64_t u);
  // NaN and the infinities cannot be written: they are written null and
  // the writer's error is set.
  void Double(double d);
  // A number literal written as it stands (it must be a valid literal).
  void Number(std::string_view literal);
  void String(std::string_view s);

  void BeginObject();
  // A member's key; the member's value is written next.
  void Key(std::string_view key);
  void EndObject();
  void BeginArray();
  void EndArray();

  // A raw JSON text, re-compacted with the string escaping above; an empty
  // text writes null. A text that is not one JSON value writes null and
  // gives the syntax error.
  Status WriteRaw(std::string_view raw);
  // The same for a record's raw member: a text that is not one JSON value
  // sets the writer's error in the peers' words for a raw message that
  // cannot be written ("json: error calling MarshalJSON for type
  // json.RawMessage: <syntax error>").
  void WriteRawMember(std::string_view raw);
  // A parsed value, compact; numbers as written, strings re-escaped from
  // their decoded text.
  void Write(const Value& v);
  // The same with every object's keys in bytewise order at every level.
  void WriteSorted(const Value& v);
  // A generic value; its objects are already sorted.
  void Write(const Any& v);

  // The first value that could not be written, if any.
  const std::optional<Error>& Err() const { return err_; }

  const std::string& Text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  // Write and WriteSorted: one walk, objects in document or key order.
  void writeValue(const Value& v, bool sorted);
  void writeScalar(const Any& v);
  void sep() {
    if (comma_) out_ += ',';
  }
  std::string out_;
  bool comma_ = false;  // a value was written at this level and a comma comes before the next
  std::optional<Error> err_;
};

}  // namespace vorl::platform::json
