/*
 * Cuts template text into items on demand, as a small state machine. A call to Next starts in the
 * text state or the action state, as insideAction_ says, and runs step until a state has stored
 * one item in item_ and returned Done. The span from start_ to pos_ is the item being built:
 * thisItem turns it into an item and ignore drops it, and both move start_ up to pos_. Items view
 * the input or the lexer's own error_, so neither may go away while an item is in use. The first
 * error is kept and returned again by later calls.
 */
#include "platform/template/lex.h"

#include <algorithm>
#include <cstdio>
#include <unicode/uchar.h>

#include "platform/fmt/fmt.h"

namespace vorl::platform::tmpl::internal {

namespace {

constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";
constexpr std::string_view kLeftComment = "/*";
constexpr std::string_view kRightComment = "*/";
constexpr char kTrimMarker = '-';
constexpr size_t kTrimMarkerLen = 2;  // the marker and the space beside it
constexpr std::string_view kSpaceChars = " \t\r\n";

bool isSpace(int32_t r) { return r == ' ' || r == '\t' || r == '\r' || r == '\n'; }

// The space is required, so {{- 3}} trims while {{-3}} holds the number -3.
bool hasLeftTrimMarker(std::string_view s) { return s.size() >= 2 && s[0] == kTrimMarker && isSpace(s[1]); }
bool hasRightTrimMarker(std::string_view s) { return s.size() >= 2 && isSpace(s[0]) && s[1] == kTrimMarker; }

// Text that is all white space, or empty, counts as trimmed to its full length.
size_t rightTrimLength(std::string_view s) {
  size_t end = s.find_last_not_of(kSpaceChars);
  return end == std::string_view::npos ? s.size() : s.size() - end - 1;
}

size_t leftTrimLength(std::string_view s) {
  size_t begin = s.find_first_not_of(kSpaceChars);
  return begin == std::string_view::npos ? s.size() : begin;
}

int countLines(std::string_view s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// The width of the code point that ends s, as a forward decode would see it.
size_t lastRuneWidth(std::string_view s) {
  size_t n = s.size();
  if (n == 0) return 0;
  if (static_cast<unsigned char>(s[n - 1]) < 0x80) return 1;
  // Decodes from two to four bytes before the end and takes the start whose code point ends
  // exactly at the end: for the bytes C3 A9 the first try, w = 2, fits. When none fits, the last
  // byte stands alone with width 1.
  for (size_t w = 2; w <= 4 && w <= n; ++w) {
    fmt::Rune r = fmt::DecodeRune(s, n - w);
    if (r.width == w) return w;
  }
  return 1;
}

ItemType keyword(std::string_view word) {
  static constexpr std::pair<std::string_view, ItemType> kKeywords[] = {
      {"block", ItemType::Block},
      {"break", ItemType::Break},
      {"continue", ItemType::Continue},
      {"define", ItemType::Define},
      {"else", ItemType::Else},
      {"end", ItemType::End},
      {"if", ItemType::If},
      {"nil", ItemType::Nil},
      {"range", ItemType::Range},
      {"template", ItemType::Template},
      {"with", ItemType::With},
  };
  for (const auto& [name, type] : kKeywords) {
    if (name == word) return type;
  }
  return ItemType::Identifier;
}

}  // namespace

bool IsAlphaNumeric(int32_t r) {
  // kEof is negative, so the end of input stops a run of name characters.
  if (r < 0) return false;
  if (r < 0x80) return r == '_' || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9');
  return u_isalpha(static_cast<UChar32>(r)) || u_isdigit(static_cast<UChar32>(r));
}

std::string UnicodeForm(int32_t r) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(r));
  std::string out = buf;
  if (r >= 0 && fmt::IsPrint(static_cast<char32_t>(r))) {
    out += " '";
    fmt::AppendUtf8(out, static_cast<char32_t>(r));
    out += '\'';
  }
  return out;
}

std::string Describe(const Item& item) {
  switch (item.type) {
    case ItemType::Eof: return "EOF";
    case ItemType::Error: return std::string(item.val);
    default: break;
  }
  // Relies on the enum's order: everything declared after Keyword prints in angle brackets, Dot
  // included, so a lone dot shows as <.>.
  if (item.type > ItemType::Keyword) return "<" + std::string(item.val) + ">";
  // Long means more than ten bytes; the cut keeps ten characters.
  if (item.val.size() > 10) {
    size_t cut = 0;
    for (int n = 0; n < 10 && cut < item.val.size(); ++n) cut += fmt::DecodeRune(item.val, cut).width;
    return fmt::Quote(item.val.substr(0, cut)) + "...";
  }
  return fmt::Quote(item.val);
}

// ---- reading ------------------------------------------------------------

int32_t Lexer::next() {
  if (pos_ >= input_.size()) {
    atEof_ = true;
    lastWidth_ = 0;
    return kEof;
  }
  fmt::Rune r = fmt::DecodeRune(input_, pos_);
  pos_ += r.width;
  lastWidth_ = r.width;
  if (r.value == '\n') ++line_;
  return static_cast<int32_t>(r.value);
}

// Undoes one next, including its line count. The width is worked out again from the bytes before
// pos_, so it can step back more than once. After an end of input it only clears atEof_, and a
// second call would then step back over a real character.
void Lexer::backup() {
  if (!atEof_ && pos_ > 0) {
    size_t w = lastRuneWidth(input_.substr(0, pos_));
    pos_ -= w;
    if (input_[pos_] == '\n') --line_;
  }
  atEof_ = false;
}

int32_t Lexer::peek() {
  int32_t r = next();
  backup();
  return r;
}

bool Lexer::accept(std::string_view valid) {
  int32_t r = next();
  // The range test keeps kEof, the null character and non-ASCII code points away from the cast to
  // char, which could turn them into a match.
  if (r > 0 && r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos) return true;
  backup();
  return false;
}

void Lexer::acceptRun(std::string_view valid) {
  while (accept(valid)) {
  }
}

// Whether a word may end here. A dot counts, which is why .a.b arrives as two Field items.
bool Lexer::atTerminator() {
  int32_t r = peek();
  if (isSpace(r)) return true;
  switch (r) {
    case kEof:
    case '.':
    case ',':
    case '|':
    case ':':
    case ')':
    case '(': return true;
    default: break;
  }
  return input_.substr(pos_).starts_with(kRightDelim);
}

bool Lexer::atRightDelim(bool& trim) const {
  std::string_view rest = input_.substr(pos_);
  if (hasRightTrimMarker(rest) && rest.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
    trim = true;
    return true;
  }
  trim = false;
  return rest.starts_with(kRightDelim);
}

Item Lexer::thisItem(ItemType t) {
  Item i{t, static_cast<uint32_t>(start_), input_.substr(start_, pos_ - start_), startLine_};
  start_ = pos_;
  startLine_ = line_;
  return i;
}

Lexer::State Lexer::emit(ItemType t) { return emitItem(thisItem(t)); }

Lexer::State Lexer::emitItem(Item i) {
  item_ = i;
  return State::Done;
}

// Adds the newlines of the dropped span to line_, so it is only for spans crossed by moving pos_
// directly. After next had crossed them they would be counted twice.
void Lexer::ignore() {
  line_ += countLines(input_.substr(start_, pos_ - start_));
  start_ = pos_;
  startLine_ = line_;
}

template <class... A>
Lexer::State Lexer::errorf(std::string_view format, const A&... args) {
  // item_.val views error_, so the message is stored first. failed_ makes Next hand out the same
  // item from then on.
  error_ = fmt::Sprintf(format, args...);
  item_ = Item{ItemType::Error, static_cast<uint32_t>(start_), error_, startLine_};
  failed_ = true;
  return State::Done;
}

Item Lexer::Next() {
  if (failed_) return item_;
  item_ = Item{ItemType::Eof, static_cast<uint32_t>(pos_), "EOF", startLine_};
  State s = insideAction_ ? State::InsideAction : State::Text;
  while (s != State::Done) s = step(s);
  return item_;
}

Lexer::State Lexer::step(State s) {
  switch (s) {
    case State::Done: return State::Done;
    case State::Text: return lexText();
    case State::LeftDelim: return lexLeftDelim();
    case State::Comment: return lexComment();
    case State::RightDelim: return lexRightDelim();
    case State::InsideAction: return lexInsideAction();
    case State::Space: return lexSpace();
    case State::Identifier: return lexIdentifier();
    case State::Field: return lexFieldOrVariable(ItemType::Field);
    case State::Variable: return lexFieldOrVariable(ItemType::Variable);
    case State::Quote: return lexQuoted('"', ItemType::String, "unterminated quoted string");
    case State::RawQuote: return lexRawQuote();
    case State::Char: return lexQuoted('\'', ItemType::CharConstant, "unterminated character constant");
    case State::Number: return lexNumber();
  }
  return State::Done;
}

// ---- states -------------------------------------------------------------

Lexer::State Lexer::lexText() {
  size_t x = input_.find(kLeftDelim, pos_);
  if (x != std::string_view::npos) {
    if (x > pos_) {
      pos_ = x;
      // A left trim marker eats the white space before the action.
      size_t trim = 0;
      if (hasLeftTrimMarker(input_.substr(pos_ + kLeftDelim.size()))) {
        trim = rightTrimLength(input_.substr(start_, pos_ - start_));
      }
      // For "ab  {{- .x}}" x is 4 and trim is 2: the item ends at 2 and holds "ab", then pos_
      // returns to 4 and ignore drops the two spaces.
      pos_ -= trim;
      line_ += countLines(input_.substr(start_, pos_ - start_));
      Item i = thisItem(ItemType::Text);
      pos_ += trim;
      ignore();
      // Text made only of trimmed space gives no item, and the scan goes on to the delimiter
      // within the same call.
      if (!i.val.empty()) return emitItem(i);
    }
    return State::LeftDelim;
  }
  pos_ = input_.size();
  if (pos_ > start_) {
    line_ += countLines(input_.substr(start_, pos_ - start_));
    return emit(ItemType::Text);
  }
  return emit(ItemType::Eof);
}

Lexer::State Lexer::lexLeftDelim() {
  pos_ += kLeftDelim.size();
  bool trim = hasLeftTrimMarker(input_.substr(pos_));
  size_t afterMarker = trim ? kTrimMarkerLen : 0;
  // Comments are found before a LeftDelim item is made, so the parser sees nothing of them.
  if (input_.substr(pos_ + afterMarker).starts_with(kLeftComment)) {
    pos_ += afterMarker;
    ignore();
    return State::Comment;
  }
  Item i = thisItem(ItemType::LeftDelim);
  insideAction_ = true;
  pos_ += afterMarker;
  ignore();
  parenDepth_ = 0;
  return emitItem(i);
}

Lexer::State Lexer::lexComment() {
  pos_ += kLeftComment.size();
  size_t x = input_.find(kRightComment, pos_);
  if (x == std::string_view::npos) return errorf("unclosed comment");
  pos_ = x + kRightComment.size();
  bool trim = false;
  if (!atRightDelim(trim)) return errorf("comment ends before closing delimiter");
  line_ += countLines(input_.substr(start_, pos_ - start_));
  thisItem(ItemType::Text);  // comments are dropped
  if (trim) pos_ += kTrimMarkerLen;
  pos_ += kRightDelim.size();
  // A trimming comment also eats the white space at the start of the text after it.
  if (trim) pos_ += leftTrimLength(input_.substr(pos_));
  ignore();
  return State::Text;
}

Lexer::State Lexer::lexRightDelim() {
  bool trim = false;
  atRightDelim(trim);
  if (trim) {
    pos_ += kTrimMarkerLen;
    ignore();
  }
  pos_ += kRightDelim.size();
  Item i = thisItem(ItemType::RightDelim);
  if (trim) {
    pos_ += leftTrimLength(input_.substr(pos_));
    ignore();
  }
  insideAction_ = false;
  return emitItem(i);
}

Lexer::State Lexer::lexInsideAction() {
  bool trim = false;
  // Tested before any character is read, since a closing brace is printable and would otherwise
  // come out as a Char item.
  if (atRightDelim(trim)) {
    if (parenDepth_ == 0) return State::RightDelim;
    return errorf("unclosed left paren");
  }
  int32_t r = next();
  if (r == kEof) return errorf("unclosed action");
  if (isSpace(r)) {
    backup();  // the space may begin " -}}"
    return State::Space;
  }
  switch (r) {
    case '=': return emit(ItemType::Assign);
    case ':':
      if (next() != '=') return errorf("expected :=");
      return emit(ItemType::Declare);
    case '|': return emit(ItemType::Pipe);
    case '"': return State::Quote;
    case '`': return State::RawQuote;
    case '$': return State::Variable;
    case '\'': return State::Char;
    case '.':
      // The next byte decides: in .5 it is a digit and the dot goes back to be read as part of a
      // number, in .a it begins a field.
      if (pos_ < input_.size() && (input_[pos_] < '0' || input_[pos_] > '9')) return State::Field;
      backup();  // a number such as .5
      return State::Number;
    case '(': ++parenDepth_; return emit(ItemType::LeftParen);
    case ')':
      --parenDepth_;
      if (parenDepth_ < 0) return errorf("unexpected right paren");
      return emit(ItemType::RightParen);
    default: break;
  }
  if (r == '+' || r == '-' || (r >= '0' && r <= '9')) {
    backup();
    return State::Number;
  }
  if (IsAlphaNumeric(r)) {
    backup();
    return State::Identifier;
  }
  if (r < 0x80 && fmt::IsPrint(static_cast<char32_t>(r))) return emit(ItemType::Char);
  return errorf("unrecognized character in action: %s", UnicodeForm(r));
}

Lexer::State Lexer::lexSpace() {
  int spaces = 0;
  // lexInsideAction has seen a space and put it back, so at least one is read here and pos_ - 1
  // below is in range.
  while (isSpace(peek())) {
    next();
    ++spaces;
  }
  // A space followed by "-}}" belongs to the trim-marked right delimiter.
  std::string_view fromSpace = input_.substr(pos_ - 1);
  if (hasRightTrimMarker(fromSpace) && fromSpace.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
    // The last space goes back to the delimiter. If it was the only one there is no Space item to
    // give; with more, the earlier ones form the item and the next call finds the delimiter.
    backup();
    if (spaces == 1) return State::RightDelim;
  }
  return emit(ItemType::Space);
}

Lexer::State Lexer::lexIdentifier() {
  for (;;) {
    int32_t r = next();
    if (IsAlphaNumeric(r)) continue;
    backup();
    std::string_view word = input_.substr(start_, pos_ - start_);
    if (!atTerminator()) return errorf("bad character %s", UnicodeForm(r));
    ItemType k = keyword(word);
    if (k != ItemType::Identifier) {
      // When the caller has a function of that name, the flag is false and the word is an ordinary
      // function name.
      if ((k == ItemType::Break && !breakOK_) || (k == ItemType::Continue && !continueOK_)) {
        return emit(ItemType::Identifier);
      }
      return emit(k);
    }
    if (word == "true" || word == "false") return emit(ItemType::Bool);
    return emit(ItemType::Identifier);
  }
}

Lexer::State Lexer::lexFieldOrVariable(ItemType type) {
  if (atTerminator()) return emit(type == ItemType::Variable ? ItemType::Variable : ItemType::Dot);
  int32_t r;
  for (;;) {
    r = next();
    if (!IsAlphaNumeric(r)) {
      backup();
      break;
    }
  }
  if (!atTerminator()) return errorf("bad character %s", UnicodeForm(r));
  return emit(type);
}

// A quoted string or character constant: escapes skipped, no newline.
Lexer::State Lexer::lexQuoted(int32_t close, ItemType type, std::string_view unterminated) {
  for (;;) {
    int32_t r = next();
    if (r == '\\') {
      r = next();
      // A character after a backslash is skipped, so an escaped quote does not close the literal.
      // End of input or a newline there falls through to the error.
      if (r != kEof && r != '\n') continue;
    }
    if (r == kEof || r == '\n') return errorf("%s", unterminated);
    if (r == close) break;
  }
  return emit(type);
}

Lexer::State Lexer::lexRawQuote() {
  for (;;) {
    int32_t r = next();
    if (r == kEof) return errorf("unterminated raw quoted string");
    if (r == '`') break;
  }
  return emit(ItemType::RawString);
}

// Checks only the shape and moves pos_; the parser works out the value. digits also marks the
// base: its decimal set has 11 characters, which no other set has, so e is an exponent only there
// and p only in hex.
bool Lexer::scanNumber() {
  accept("+-");
  std::string_view digits = "0123456789_";
  constexpr std::string_view kHex = "0123456789abcdefABCDEF_";
  if (accept("0")) {
    // A leading 0 alone does not make a float octal.
    if (accept("xX")) {
      digits = kHex;
    } else if (accept("oO")) {
      digits = "01234567_";
    } else if (accept("bB")) {
      digits = "01_";
    }
  }
  acceptRun(digits);
  if (accept(".")) acceptRun(digits);
  if (digits.size() == 11 && accept("eE")) {
    accept("+-");
    acceptRun("0123456789_");
  }
  if (digits == kHex && accept("pP")) {
    accept("+-");
    acceptRun("0123456789_");
  }
  accept("i");
  if (IsAlphaNumeric(peek())) {
    // Takes the offending character too, so that the error for 3k quotes "3k" and not "3".
    next();
    return false;
  }
  return true;
}

Lexer::State Lexer::lexNumber() {
  if (!scanNumber()) return errorf("bad number syntax: %q", input_.substr(start_, pos_ - start_));
  // The second scan takes the sign itself, so 1+2i becomes one item, while 1+2 fails because it
  // does not end in i.
  int32_t sign = peek();
  if (sign == '+' || sign == '-') {
    // A complex constant, 1+2i: no spaces, ends in i.
    if (!scanNumber() || input_[pos_ - 1] != 'i') {
      return errorf("bad number syntax: %q", input_.substr(start_, pos_ - start_));
    }
    return emit(ItemType::Complex);
  }
  return emit(ItemType::Number);
}

}  // namespace vorl::platform::tmpl::internal
