// Parsed JSON values that keep their place in the source text.
//
// A Document owns (or borrows) its text and holds every value of it in one
// flat array: a container is followed by its elements, an object member is a
// key value followed by its value. A Value is only ever seen by reference into
// a Document and stays valid while the Document lives, moves included.
//
// Reading follows the rules of the peers' JSON reader: strict grammar; only
// space, tab, CR and LF are white space; each invalid UTF-8 byte inside a
// string and each unpaired surrogate escape becomes U+FFFD; a raw control
// byte inside a string is a syntax error; nesting deeper than 10000 is
// refused. Syntax errors carry no offsets in their text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace vorl::platform::json {

enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

// The deepest nesting of arrays and objects a text may have.
inline constexpr size_t kMaxDepth = 10000;

class Value;
class Parser;

// One object member: its decoded key and its value.
struct Member {
  std::string_view key;
  const Value& value;
};

class Value {
 public:
  json::Kind Kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsBool() const { return kind_ == Kind::Bool; }
  bool IsNumber() const { return kind_ == Kind::Number; }
  bool IsString() const { return kind_ == Kind::String; }
  bool IsArray() const { return kind_ == Kind::Array; }
  bool IsObject() const { return kind_ == Kind::Object; }

  // The exact source text of the value, without the white space around it.
  std::string_view Raw() const { return {raw_, rawLen_}; }

  // A boolean's value; false for any other kind.
  bool AsBool() const { return kind_ == Kind::Bool && flag_ != 0; }

  // A string's decoded text: a view into the source when the string had no
  // escapes and was valid UTF-8, into the document's own buffer otherwise.
  // Empty for any other kind.
  std::string_view AsString() const {
    return kind_ == Kind::String ? std::string_view(u_.str.data, u_.str.len) : std::string_view();
  }

  // A number's literal text as written ("1e2", "-0", "7.0"); empty for any
  // other kind.
  std::string_view Literal() const { return kind_ == Kind::Number ? Raw() : std::string_view(); }
  // The number as a 64-bit float: any literal, underflow reads as 0, an
  // overflow (1e400) gives none. None for any other kind.
  std::optional<double> AsDouble() const;
  // The number as an integer, by Go's rules for integer fields: only a
  // base-10 integer literal within range ("1.0" and "1e2" give none); an
  // unsigned read refuses a minus sign, "-0" included.
  std::optional<int64_t> AsInt64() const;
  std::optional<uint64_t> AsUint64() const;

  // Elements of an array or members of an object; 0 for scalars.
  size_t Size() const { return isContainer() ? u_.box.count : 0; }

  class ItemIterator;
  class MemberIterator;
  template <class It>
  struct Range {
    It first, last;
    It begin() const { return first; }
    It end() const { return last; }
  };
  // An array's elements in order; empty for any other kind.
  Range<ItemIterator> Items() const;
  // An object's members in document order, duplicates kept; empty for any
  // other kind.
  Range<MemberIterator> Members() const;

  // The i-th element of an array (linear in i), or nullptr.
  const Value* At(size_t i) const;
  // The value of the last member whose key equals key exactly, or nullptr
  // (also for a value that is no object).
  const Value* Find(std::string_view key) const;

 private:
  friend class Parser;
  friend class Document;
  bool isContainer() const { return kind_ >= Kind::Array; }
  // How many array slots this value and everything inside it take.
  size_t slots() const { return isContainer() ? u_.box.skip : 1; }

  const char* raw_ = nullptr;
  uint32_t rawLen_ = 0;
  json::Kind kind_ = Kind::Null;
  uint8_t flag_ = 0;  // a boolean's value; for strings, whether the text was decoded
  union U {
    struct {
      const char* data;
      size_t len;
    } str;
    struct {
      uint32_t count;
      uint32_t skip;
    } box;
  } u_{};
};

class Value::ItemIterator {
 public:
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  ItemIterator() = default;
  explicit ItemIterator(const Value* p) : p_(p) {}
  const Value& operator*() const { return *p_; }
  const Value* operator->() const { return p_; }
  ItemIterator& operator++() {
    p_ += p_->slots();
    return *this;
  }
  ItemIterator operator++(int) {
    ItemIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const ItemIterator& o) const { return p_ == o.p_; }

 private:
  const Value* p_ = nullptr;
};

class Value::MemberIterator {
 public:
  using value_type = Member;
  using difference_type = std::ptrdiff_t;
  MemberIterator() = default;
  explicit MemberIterator(const Value* key) : p_(key) {}
  Member operator*() const { return Member{p_->AsString(), p_[1]}; }
  // The key as a value (its span in the source).
  const Value& KeyValue() const { return *p_; }
  MemberIterator& operator++() {
    p_ += 1 + p_[1].slots();
    return *this;
  }
  MemberIterator operator++(int) {
    MemberIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const MemberIterator& o) const { return p_ == o.p_; }

 private:
  const Value* p_ = nullptr;
};

inline Value::Range<Value::ItemIterator> Value::Items() const {
  if (kind_ != Kind::Array) return {ItemIterator(this), ItemIterator(this)};
  return {ItemIterator(this + 1), ItemIterator(this + u_.box.skip)};
}

inline Value::Range<Value::MemberIterator> Value::Members() const {
  if (kind_ != Kind::Object) return {MemberIterator(this), MemberIterator(this)};
  return {MemberIterator(this + 1), MemberIterator(this + u_.box.skip)};
}

// Where a value lies in its document's text: [begin, end).
struct Span {
  size_t begin = 0, end = 0;
};

class Document {
 public:
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const Value& Root() const { return store_->nodes.front(); }
  // The whole text the document was read from.
  std::string_view Text() const { return text_; }
  // Just past the value read: for a first-value read, where the rest of the
  // text begins; for a whole read, the end of the value before trailing
  // white space.
  size_t End() const { return store_->end; }

  Span SpanOf(const Value& v) const {
    size_t b = static_cast<size_t>(v.raw_ - text_.data());
    return {b, b + v.rawLen_};
  }
  std::string_view Raw(const Value& v) const { return v.Raw(); }

 private:
  friend class Parser;
  struct Store {
    std::string text;  // empty when the text is borrowed
    std::vector<Value> nodes;
    std::string decoded;
    size_t end = 0;
  };
  Document() : store_(std::make_unique<Store>()) {}
  std::unique_ptr<Store> store_;
  std::string_view text_;
};

// A syntax error's place, for callers that want it (never in the text).
struct SyntaxError : errors::Payload {
  explicit SyntaxError(size_t at) : offset(at) {}
  size_t offset;
};

// Reads one value that must make up the whole text: trailing non-space is
// an error ("invalid character 'x' after top-level value"); an empty or
// blank text is "unexpected end of JSON input".
Result<Document> ParseWhole(std::string text);
// Reads the first value of the text and never looks at what follows it
// (Document::End() tells where it ended). An empty or blank text fails with
// "EOF", a text that ends inside the value with "unexpected EOF".
Result<Document> ParseFirst(std::string text);
// The same over a text the caller keeps alive for the document's lifetime.
Result<Document> ParseWholeView(std::string_view text);
Result<Document> ParseFirstView(std::string_view text);

// Go's %T of a value: "string", "float64", "bool", "[]interface {}",
// "map[string]interface {}", "<nil>".
std::string_view GoTypeName(Kind k);

// Hooks of platform/fmt: %v prints a value as Go prints the same value
// decoded into an interface (texts bare, numbers in %v's float form, lists
// "[a b]", objects "map[k:v]" with sorted keys and the last duplicate,
// null "<nil>"); %q quotes the texts inside; %T names its kind.
void FormatValue(std::string& out, const Value& v, char verb);
std::string TypeName(const Value& v);

}  // namespace vorl::platform::json
