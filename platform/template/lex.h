// The template lexer: items of text and of actions between "{{" and "}}",
// one at a time, with trim markers and comments applied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorl::platform::tmpl::internal {

enum class ItemType : uint8_t {
  Error,         // the text is the message
  Bool,          // true or false
  Char,          // a printable ASCII character, such as "," inside an action
  CharConstant,  // 'x'
  Complex,       // 1+2i
  Assign,        // =
  Declare,       // :=
  Eof,
  Field,       // .name
  Identifier,  // a function name
  LeftDelim,
  LeftParen,
  Number,
  Pipe,
  RawString,
  RightDelim,
  RightParen,
  Space,
  String,
  Text,
  Variable,  // $name, or $ alone
  // Keywords come after this one.
  Keyword,
  Block,
  Break,
  Continue,
  Dot,
  Define,
  Else,
  End,
  If,
  Nil,
  Range,
  Template,
  With,
};

struct Item {
  ItemType type = ItemType::Eof;
  uint32_t pos = 0;  // byte offset of the item in the text
  std::string_view val;
  int line = 1;  // the line the item begins on
};

// How an item shows in a parse error: EOF, the error's text, <keyword>,
// or the quoted text (past 10 bytes, cut at 10 characters and marked "...").
std::string Describe(const Item& item);
// A hook of platform/fmt: an item prints as Describe says.
inline void FormatValue(std::string& out, const Item& item, char) { out += Describe(item); }

class Lexer {
 public:
  // break and continue are keywords unless the function table names them.
  Lexer(std::string_view input, bool breakOK, bool continueOK)
      : input_(input), breakOK_(breakOK), continueOK_(continueOK) {}

  // The next item; after an error, that error again.
  Item Next();

 private:
  enum class State : uint8_t {
    Done,
    Text,
    LeftDelim,
    Comment,
    RightDelim,
    InsideAction,
    Space,
    Identifier,
    Field,
    Variable,
    Quote,
    RawQuote,
    Char,
    Number,
  };
  static constexpr int32_t kEof = -1;

  State step(State s);
  State lexText();
  State lexLeftDelim();
  State lexComment();
  State lexRightDelim();
  State lexInsideAction();
  State lexSpace();
  State lexIdentifier();
  State lexFieldOrVariable(ItemType type);
  State lexQuoted(int32_t close, ItemType type, std::string_view unterminated);
  State lexRawQuote();
  State lexNumber();
  bool scanNumber();

  int32_t next();
  int32_t peek();
  void backup();
  bool accept(std::string_view valid);
  void acceptRun(std::string_view valid);
  bool atTerminator();
  // Whether the right delimiter (with or without a trim marker) is at pos.
  bool atRightDelim(bool& trim) const;
  Item thisItem(ItemType t);
  State emit(ItemType t);
  State emitItem(Item i);
  void ignore();
  template <class... A>
  State errorf(std::string_view format, const A&... args);

  std::string_view input_;
  bool breakOK_, continueOK_;
  size_t pos_ = 0, start_ = 0;
  size_t lastWidth_ = 0;
  bool atEof_ = false;
  bool insideAction_ = false;
  bool failed_ = false;
  int parenDepth_ = 0;
  int line_ = 1, startLine_ = 1;
  Item item_;
  std::string error_;
};

// Go's unicode.IsLetter, unicode.IsDigit and the identifier characters.
bool IsAlphaNumeric(int32_t r);
// Go's %#U: U+0021 '!'.
std::string UnicodeForm(int32_t r);

}  // namespace vorl::platform::tmpl::internal
