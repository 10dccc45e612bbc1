// The parser: a recursive descent over the lexer's items, one tree per
// named template, with the same look-ahead, variable scoping and error
// texts as the peers' engine.
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/fmt/fmt.h"
#include "platform/template/builtins.h"
#include "platform/template/internal.h"
#include "platform/template/lex.h"
#include "platform/template/template.h"

namespace vorl::platform::tmpl {

namespace internal {
namespace {

// ---- literals -----------------------------------------------------------

int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool validRune(uint32_t r) { return r <= 0x10FFFF && (r < 0xD800 || r > 0xDFFF); }

// One character of a quoted literal, escapes decoded. Fails on a bad
// escape or on the closing quote.
struct Char {
  uint32_t value = 0;
  bool multibyte = false;
};
// Takes one character off the front of s and decodes it. On failure s may already have lost the
// backslash and letter, so callers give up at once.
bool unquoteChar(std::string_view& s, char quote, Char& out) {
  if (s.empty()) return false;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == static_cast<unsigned char>(quote)) return false;
  // A byte that is not valid UTF-8 comes out as U+FFFD with width 1, so it is replaced and not
  // copied.
  if (c >= 0x80) {
    fmt::Rune r = fmt::DecodeRune(s, 0);
    out = {static_cast<uint32_t>(r.value), true};
    s.remove_prefix(r.width);
    return true;
  }
  if (c != '\\') {
    out = {c, false};
    s.remove_prefix(1);
    return true;
  }
  if (s.size() <= 1) return false;
  char e = s[1];
  s.remove_prefix(2);
  switch (e) {
    case 'a': out = {'\a', false}; return true;
    case 'b': out = {'\b', false}; return true;
    case 'f': out = {'\f', false}; return true;
    case 'n': out = {'\n', false}; return true;
    case 'r': out = {'\r', false}; return true;
    case 't': out = {'\t', false}; return true;
    case 'v': out = {'\v', false}; return true;
    case '\\': out = {'\\', false}; return true;
    case '\'':
    case '"':
      // Only the quote that delimits the literal may be escaped: \' fails in "…" and \" fails in a
      // character constant.
      if (e != quote) return false;
      out = {static_cast<uint32_t>(e), false};
      return true;
    case 'x':
    case 'u':
    case 'U': {
      size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (s.size() < n) return false;
      uint32_t v = 0;
      for (size_t j = 0; j < n; ++j) {
        int x = unhex(s[j]);
        if (x < 0) return false;
        // Four bits for each digit, so the eight digits of \U fill the 32 bits without overflow;
        // validRune then rejects what is too large.
        v = v << 4 | static_cast<uint32_t>(x);
      }
      s.remove_prefix(n);
      if (e == 'x') {
        out = {v, false};  // one byte, possibly not UTF-8
        return true;
      }
      if (!validRune(v)) return false;
      out = {v, true};
      return true;
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
      // The first of three octal digits is already in e. For \101 v goes 1, 8, 65, the letter A;
      // \400 would be 256 and fails the byte limit below.
      uint32_t v = static_cast<uint32_t>(e - '0');
      if (s.size() < 2) return false;
      for (size_t j = 0; j < 2; ++j) {
        if (s[j] < '0' || s[j] > '7') return false;
        v = v << 3 | static_cast<uint32_t>(s[j] - '0');
      }
      s.remove_prefix(2);
      if (v > 255) return false;
      out = {v, false};
      return true;
    }
    default: return false;
  }
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    fmt::Rune r = fmt::DecodeRune(s, i);
    // Width 1 separates a bad byte from a U+FFFD that is really in the text, which is three bytes
    // long.
    if (r.value == 0xFFFD && r.width == 1) return false;
    i += r.width;
  }
  return true;
}

// A string literal's text: "…" with escapes, or `…` as written less its
// carriage returns.
std::optional<std::string> unquote(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != quoted.back()) return std::nullopt;
  char quote = quoted.front();
  std::string_view in = quoted.substr(1, quoted.size() - 2);
  if (quote == '`') {
    if (in.find('`') != std::string_view::npos) return std::nullopt;
    std::string out;
    out.reserve(in.size());
    for (char c : in) {
      if (c != '\r') out += c;
    }
    return out;
  }
  if (quote != '"') return std::nullopt;
  // Nothing to decode, so the text is copied in one go. Invalid UTF-8 takes the loop below, where
  // unquoteChar replaces the bad bytes.
  if (in.find('\\') == std::string_view::npos && in.find('\n') == std::string_view::npos &&
      in.find('"') == std::string_view::npos && validUtf8(in)) {
    return std::string(in);
  }
  std::string out;
  out.reserve(in.size());
  while (!in.empty()) {
    if (in[0] == '\n') return std::nullopt;
    Char c;
    // An unescaped closing quote in the middle fails here, since in holds only what is between the
    // outer quotes.
    if (!unquoteChar(in, quote, c)) return std::nullopt;
    if (c.value < 0x80 || !c.multibyte) {
      out += static_cast<char>(c.value);
    } else {
      fmt::AppendUtf8(out, static_cast<char32_t>(c.value));
    }
  }
  return out;
}

// Underscores only between digits, or between a base prefix and a digit.
bool underscoreOK(std::string_view s) {
  // saw is the kind of the previous character: ^ at the start, 0 for a digit or base prefix, _ for
  // an underscore, ! for anything else. 1_000 passes; 1__0, _1, 1_.5 and 1_ fail, the last at the
  // return.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  auto lower = [](char c) { return static_cast<char>(c | 0x20); };
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    // The prefix counts as a digit, which lets 0x_1F through.
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

std::string withoutUnderscores(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '_') out += c;
  }
  return out;
}

// An unsigned integer literal with Go's base prefixes (0x, 0o, 0b, and a
// leading 0 for octal); no sign.
std::optional<uint64_t> parseUint(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool underscores = s.find('_') != std::string_view::npos;
  if (underscores && !underscoreOK(s)) return std::nullopt;
  std::string digits = withoutUnderscores(s);
  std::string_view d = digits;
  int base = 10;
  // d is not empty here: s was not, and underscoreOK refuses a text of underscores alone. A prefix
  // needs a digit after it, so a bare 0x falls to the octal branch and fails on the x, while 017
  // reads as 15 and 0 alone as 0.
  if (d[0] == '0') {
    auto lower = [](char c) { return static_cast<char>(c | 0x20); };
    if (d.size() >= 3 && lower(d[1]) == 'b') {
      base = 2;
      d.remove_prefix(2);
    } else if (d.size() >= 3 && lower(d[1]) == 'o') {
      base = 8;
      d.remove_prefix(2);
    } else if (d.size() >= 3 && lower(d[1]) == 'x') {
      base = 16;
      d.remove_prefix(2);
    } else {
      base = 8;
      d.remove_prefix(1);
      if (d.empty()) return 0;
    }
  }
  uint64_t v = 0;
  auto res = std::from_chars(d.data(), d.data() + d.size(), v, base);
  // Both tests are needed: ec reports a value past 64 bits, ptr a stop before the end, as in 12a
  // or 1.5.
  if (res.ec != std::errc() || res.ptr != d.data() + d.size()) return std::nullopt;
  return v;
}

std::optional<int64_t> parseInt(std::string_view s) {
  bool neg = false;
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) return std::nullopt;
  std::optional<uint64_t> u = parseUint(body);
  if (!u) return std::nullopt;
  // The two ranges differ by one: -9223372036854775808 is accepted, 9223372036854775808 is not.
  // The lowest value is returned by name because its magnitude does not fit int64_t for the
  // negation.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  if (neg) {
    if (*u > kLimit) return std::nullopt;
    return *u == kLimit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(*u);
  }
  if (*u >= kLimit) return std::nullopt;
  return static_cast<int64_t>(*u);
}

// A float literal, decimal or hexadecimal (which needs a p exponent). Far
// below the smallest float it reads as zero; beyond the largest it fails.
std::optional<double> parseFloat(std::string_view s) {
  if (s.find('_') != std::string_view::npos && !underscoreOK(s)) return std::nullopt;
  std::string text = withoutUnderscores(s);
  std::string_view t = text;
  bool neg = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    neg = t[0] == '-';
    // from_chars takes no plus sign, so the sign is removed here and put back at the return, where
    // -0.0 keeps its minus.
    t.remove_prefix(1);
  }
  if (t.empty() || t[0] == '+' || t[0] == '-') return std::nullopt;
  std::chars_format format = std::chars_format::general;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    t.remove_prefix(2);
    if (t.find_first_of("pP") == std::string_view::npos) return std::nullopt;
    format = std::chars_format::hex;
  } else if (t.find_first_of("pPxX") != std::string_view::npos) {
    return std::nullopt;
  }
  double v = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), v, format);
  if (res.ptr != t.data() + t.size()) return std::nullopt;
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow rounds to zero; overflow is an error.
    size_t e = t.find_first_of(format == std::chars_format::hex ? "pP" : "eE");
    // from_chars gives the same error for too large and too small, so the sign of the exponent
    // tells them apart: 1e-400 becomes 0, 1e400 fails.
    if (e == std::string_view::npos || e + 1 >= t.size() || t[e + 1] != '-') return std::nullopt;
    v = 0;
  } else if (res.ec != std::errc()) {
    return std::nullopt;
  }
  return neg ? -v : v;
}

bool containsAny(std::string_view s, std::string_view chars) {
  return s.find_first_of(chars) != std::string_view::npos;
}

// In hex e is a digit, so 0x1e is the integer 30, while the p in 0x1p4 makes it the float 16.
bool isHexInt(std::string_view s) {
  return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && !containsAny(s, "pP");
}

// ---- the parser ---------------------------------------------------------

// What the trees of one text share while it is parsed.
struct Shared {
  // The lexer views s.text, so the text must be in place before this runs and must not change
  // while items are in use.
  Shared(Set& s, const Funcs& f) : lex(s.text, !f.contains("break"), !f.contains("continue")), set(s), funcs(f) {}
  Lexer lex;
  Set& set;
  const Funcs& funcs;
  std::map<std::string, size_t, std::less<>> used;  // the user functions taken into set.funcs
  std::vector<TemplateNode*> calls;                 // every {{template}}, resolved at the end
  int depth = 0;                                    // blocks and parentheses open
};

// Empty means nothing but white space text; any action makes a tree count as filled. add uses this
// to decide which of two definitions stays.
bool isEmptyTree(const Node& n) {
  switch (n.type) {
    case NodeType::List:
      for (const NodePtr& e : static_cast<const ListNode&>(n).nodes) {
        if (!isEmptyTree(*e)) return false;
      }
      return true;
    case NodeType::Text: return fmt::TrimSpace(static_cast<const TextNode&>(n).text).empty();
    default: return false;
  }
}

// Parses one template. A define or a block gets a parser of its own on the shared lexer, starting
// with fresh variables and range depth. Pushed-back items live in the parser and not in the lexer,
// so a nested parser may start or finish only when nothing is pushed back, or items would be lost
// or read out of order.
class TreeParser {
 public:
  TreeParser(Shared& shared, std::string name) : sh_(shared), name_(std::move(name)) {}

  // The whole text: its top-level list and every definition.
  Status ParseMain();

 private:
  using ListAndEnd = std::pair<std::unique_ptr<ListNode>, NodePtr>;

  // ---- items ----
  Item next() {
    // Pushed-back items come first, from the highest index down, so token_[0] is the last to be
    // given and the newest item from the lexer.
    if (peekCount_ > 0) {
      --peekCount_;
    } else {
      token_[0] = sh_.lex.Next();
    }
    return token_[peekCount_];
  }
  void backup() { ++peekCount_; }
  void backup2(const Item& t1) {
    token_[1] = t1;
    peekCount_ = 2;
  }
  // Order of return: t2, then t1, then token_[0], which must still be the newest item read.
  void backup3(const Item& t2, const Item& t1) {
    token_[1] = t1;
    token_[2] = t2;
    peekCount_ = 3;
  }
  Item peek() {
    if (peekCount_ > 0) return token_[peekCount_ - 1];
    peekCount_ = 1;
    token_[0] = sh_.lex.Next();
    return token_[0];
  }
  Item nextNonSpace() {
    Item t;
    do {
      t = next();
    } while (t.type == ItemType::Space);
    return t;
  }
  // The spaces passed over are not put back; after this call no one can tell that they were there.
  Item peekNonSpace() {
    Item t = nextNonSpace();
    backup();
    return t;
  }

  // ---- errors ----
  // The error paths stay out of line, so that the recursive functions keep
  // small frames.
  [[gnu::noinline, gnu::cold]] Error errorText(std::string_view msg) const {
    // Reports the line of the newest item read, even when older ones have been pushed back.
    return Error(fmt::Sprintf("template: %s:%d: %s", sh_.set.parseName, token_[0].line, msg));
  }
  template <class... A>
  [[gnu::noinline, gnu::cold]] Error errorf(std::string_view format, const A&... args) const {
    return errorText(fmt::Sprintf(format, args...));
  }
  [[gnu::noinline, gnu::cold]] Error unexpected(const Item& token, std::string_view context) const {
    // The lexer's failures reach the user here, with the lexer's message in place of "unexpected".
    // The start of the action is added only when the error lies on another line.
    if (token.type == ItemType::Error) {
      std::string extra;
      if (actionLine_ != 0 && actionLine_ != token.line) {
        extra = fmt::Sprintf(" in action started at %s:%d", sh_.set.parseName, actionLine_);
        // "unclosed action started at …", not "action in action".
        if (token.val.ends_with(" action")) extra.erase(0, std::string_view(" in action").size());
      }
      return errorText(std::string(token.val) + extra);
    }
    return errorf("unexpected %s in %s", token, context);
  }
  Result<Item> expect(ItemType type, std::string_view context) {
    Item t = nextNonSpace();
    if (t.type != type) return Fail(unexpected(t, context));
    return t;
  }
  Status enter(std::string_view what) {
    // Bounds the recursion that nested blocks and parentheses cause. The count is shared by nested
    // parsers, and an error return skips leave because it ends the whole parse.
    if (sh_.depth >= kMaxParseDepth) return Fail(errorf("max %s depth exceeded", what));
    ++sh_.depth;
    return Ok();
  }
  void leave() { --sh_.depth; }

  // ---- structure ----
  [[gnu::noinline]] Status add(std::unique_ptr<Tree> tree);
  Status parseDefinition();
  Result<ListAndEnd> itemList();
  Result<NodePtr> textOrAction();
  [[gnu::noinline]] Result<NodePtr> action();
  Result<NodePtr> control(NodeType type, std::string_view context);
  [[gnu::noinline]] Result<NodePtr> breakOrContinue(NodeType type, const Item& token);
  [[gnu::noinline]] Result<NodePtr> elseControl();
  [[gnu::noinline]] Result<NodePtr> endControl();
  [[gnu::noinline]] Result<NodePtr> templateControl();
  [[gnu::noinline]] Result<NodePtr> blockControl();
  [[gnu::noinline]] Result<std::string> templateName(const Item& token, std::string_view context);
  Result<std::unique_ptr<PipeNode>> pipeline(std::string_view context, ItemType end);
  [[gnu::noinline]] Status checkPipeline(const PipeNode& pipe, std::string_view context);
  Result<std::unique_ptr<CommandNode>> command();
  Result<NodePtr> operand();
  Result<NodePtr> term();
  [[gnu::noinline]] Result<NodePtr> number(const Item& token);
  [[gnu::noinline]] Result<NodePtr> identifier(const Item& token);
  [[gnu::noinline]] Result<NodePtr> useVar(uint32_t pos, std::string_view name);

  Shared& sh_;
  std::string name_;
  Item token_[3];
  int peekCount_ = 0;
  // Names in scope, innermost last. $ is declared from the start and is never cut off, since
  // control only cuts back to a size it saw before.
  std::vector<std::string> vars_{"$"};
  // Ranges open in this template only, so a break directly in a block's body is refused even when
  // the block itself stands in a range.
  int rangeDepth_ = 0;
  int actionLine_ = 0;
};

// Lexer variables carry no dot, so $x gives one name here; operand adds the fields that follow it.
std::vector<std::string> splitIdents(std::string_view s) {
  std::vector<std::string> out;
  for (;;) {
    size_t dot = s.find('.');
    out.emplace_back(s.substr(0, dot));
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return out;
}

Status TreeParser::ParseMain() {
  auto root = std::make_unique<ListNode>(peek().pos);
  while (peek().type != ItemType::Eof) {
    if (peek().type == ItemType::LeftDelim) {
      Item delim = next();
      // define is recognised only here at the top level. Inside a list it reaches pipeline, which
      // reports it as unexpected.
      if (nextNonSpace().type == ItemType::Define) {
        TreeParser def(sh_, "definition");
        VORL_RETURN_IF_ERROR(def.parseDefinition());
        continue;
      }
      // Spaces between the two items are not restored, which does no harm because action skips
      // them.
      backup2(delim);
    }
    VORL_ASSIGN_OR_RETURN(NodePtr n, textOrAction());
    if (n->type == NodeType::End || n->type == NodeType::Else) {
      return Fail(errorf("unexpected %s", *n));
    }
    root->nodes.push_back(std::move(n));
  }
  auto tree = std::make_unique<Tree>();
  tree->name = name_;
  tree->root = std::move(root);
  // The main tree goes in after the definitions. If the text has only definitions, one of them
  // under the main name, the main tree is empty and that definition is kept.
  return add(std::move(tree));
}

Status TreeParser::add(std::unique_ptr<Tree> tree) {
  auto it = sh_.set.trees.find(tree->name);
  // An empty definition gives way to a filled one in either order, and two filled ones are an
  // error. An empty tree holds no {{template}} node, so replacing it leaves no stale pointer in
  // sh_.calls.
  if (it == sh_.set.trees.end() || isEmptyTree(*it->second->root)) {
    std::string name = tree->name;
    sh_.set.trees[name] = std::move(tree);
    return Ok();
  }
  if (!isEmptyTree(*tree->root)) {
    return Fail(errorf("template: multiple definition of template %q", tree->name));
  }
  return Ok();
}

Status TreeParser::parseDefinition() {
  constexpr std::string_view kContext = "define clause";
  Item name = nextNonSpace();
  if (name.type != ItemType::String && name.type != ItemType::RawString) return Fail(unexpected(name, kContext));
  VORL_ASSIGN_OR_RETURN(name_, templateName(name, kContext));
  VORL_RETURN_IF_ERROR(expect(ItemType::RightDelim, kContext));
  VORL_ASSIGN_OR_RETURN(ListAndEnd body, itemList());
  if (body.second->type != NodeType::End) {
    return Fail(errorf("unexpected %s in %s", *body.second, kContext));
  }
  auto tree = std::make_unique<Tree>();
  tree->name = name_;
  tree->root = std::move(body.first);
  return add(std::move(tree));
}

// Reads nodes up to the closing end or else and returns that mark beside the list, leaving the
// caller to decide whether it fits. White space between actions is a Text item, not a Space, so
// peekNonSpace drops none of it.
Result<TreeParser::ListAndEnd> TreeParser::itemList() {
  auto list = std::make_unique<ListNode>(peekNonSpace().pos);
  while (peekNonSpace().type != ItemType::Eof) {
    VORL_ASSIGN_OR_RETURN(NodePtr n, textOrAction());
    if (n->type == NodeType::End || n->type == NodeType::Else) return ListAndEnd{std::move(list), std::move(n)};
    list->nodes.push_back(std::move(n));
  }
  return Fail(errorf("unexpected EOF"));
}

Result<NodePtr> TreeParser::textOrAction() {
  Item token = nextNonSpace();
  switch (token.type) {
    case ItemType::Text: return NodePtr(std::make_unique<TextNode>(token.pos, token.val));
    case ItemType::LeftDelim: {
      actionLine_ = token.line;
      Result<NodePtr> n = action();
      actionLine_ = 0;
      return n;
    }
    default: return Fail(unexpected(token, "input"));
  }
}

Result<NodePtr> TreeParser::action() {
  Item token = nextNonSpace();
  switch (token.type) {
    case ItemType::Block: return blockControl();
    case ItemType::Break: return breakOrContinue(NodeType::Break, token);
    case ItemType::Continue: return breakOrContinue(NodeType::Continue, token);
    case ItemType::Else: return elseControl();
    case ItemType::End: return endControl();
    case ItemType::If: return control(NodeType::If, "if");
    case ItemType::Range: return control(NodeType::Range, "range");
    case ItemType::Template: return templateControl();
    case ItemType::With: return control(NodeType::With, "with");
    default: break;
  }
  backup();
  token = peek();
  // The action's variables stay declared until the enclosing end.
  VORL_ASSIGN_OR_RETURN(std::unique_ptr<PipeNode> pipe, pipeline("command", ItemType::RightDelim));
  return NodePtr(std::make_unique<ActionNode>(token.pos, token.line, std::move(pipe)));
}

Result<NodePtr> TreeParser::breakOrContinue(NodeType type, const Item& token) {
  std::string_view word = type == NodeType::Break ? "{{break}}" : "{{continue}}";
  Item t = nextNonSpace();
  if (t.type != ItemType::RightDelim) return Fail(unexpected(t, word));
  if (rangeDepth_ == 0) return Fail(errorf("%s outside {{range}}", word));
  return NodePtr(std::make_unique<MarkNode>(type, token.pos, token.line));
}

// if, range and with: the pipeline, the list, and an else list, where
// "else if" and "else with" stand for an else holding one more if or with.
Result<NodePtr> TreeParser::control(NodeType type, std::string_view context) {
  VORL_RETURN_IF_ERROR(enter("block"));
  size_t vars = vars_.size();
  VORL_ASSIGN_OR_RETURN(std::unique_ptr<PipeNode> pipe, pipeline(context, ItemType::RightDelim));
  // Raised only for the body: a break in the else list of a range belongs to an enclosing range,
  // if there is one.
  if (type == NodeType::Range) ++rangeDepth_;
  VORL_ASSIGN_OR_RETURN(ListAndEnd body, itemList());
  if (type == NodeType::Range) --rangeDepth_;
  std::unique_ptr<ListNode> elseList;
  if (body.second->type == NodeType::Else) {
    // elseControl left the keyword unread. An else if after range or with is not chained, so
    // itemList below meets the keyword and reports it.
    if ((type == NodeType::If && peek().type == ItemType::If) ||
        (type == NodeType::With && peek().type == ItemType::With)) {
      next();
      elseList = std::make_unique<ListNode>(body.second->pos);
      // The chained control reads the one {{end}} that closes the whole chain, so none is expected
      // here. Each link goes one level deeper, and so a long chain counts against the depth limit.
      VORL_ASSIGN_OR_RETURN(NodePtr chained, control(type, context));
      elseList->nodes.push_back(std::move(chained));
    } else {
      VORL_ASSIGN_OR_RETURN(ListAndEnd rest, itemList());
      if (rest.second->type != NodeType::End) {
        return Fail(errorf("expected end; found %s", *rest.second));
      }
      elseList = std::move(rest.first);
    }
  }
  // Drops the variables of the pipeline and of both lists. It comes after the else list, which may
  // use the pipeline's variables too.
  vars_.resize(vars);
  leave();
  auto n = std::make_unique<BranchNode>(type, pipe->pos, pipe->line);
  n->pipe = std::move(pipe);
  n->list = std::move(body.first);
  n->elseList = std::move(elseList);
  return NodePtr(std::move(n));
}

Result<NodePtr> TreeParser::elseControl() {
  Item p = peekNonSpace();
  // "else if" and "else with" leave their keyword for the enclosing control.
  if (p.type == ItemType::If || p.type == ItemType::With) {
    return NodePtr(std::make_unique<MarkNode>(NodeType::Else, p.pos, p.line));
  }
  VORL_ASSIGN_OR_RETURN(Item t, expect(ItemType::RightDelim, "else"));
  return NodePtr(std::make_unique<MarkNode>(NodeType::Else, t.pos, t.line));
}

Result<NodePtr> TreeParser::endControl() {
  VORL_ASSIGN_OR_RETURN(Item t, expect(ItemType::RightDelim, "end"));
  return NodePtr(std::make_unique<MarkNode>(NodeType::End, t.pos, t.line));
}

Result<std::string> TreeParser::templateName(const Item& token, std::string_view context) {
  if (token.type != ItemType::String && token.type != ItemType::RawString) return Fail(unexpected(token, context));
  std::optional<std::string> name = unquote(token.val);
  if (!name) return Fail(errorf("invalid syntax"));
  return std::move(*name);
}

Result<NodePtr> TreeParser::templateControl() {
  constexpr std::string_view kContext = "template clause";
  Item token = nextNonSpace();
  VORL_ASSIGN_OR_RETURN(std::string name, templateName(token, kContext));
  auto n = std::make_unique<TemplateNode>(token.pos, token.line, std::move(name));
  if (nextNonSpace().type != ItemType::RightDelim) {
    backup();
    VORL_ASSIGN_OR_RETURN(n->pipe, pipeline(kContext, ItemType::RightDelim));
  }
  // The node lives on the heap, so this pointer holds when its unique_ptr moves into a list.
  sh_.calls.push_back(n.get());
  return NodePtr(std::move(n));
}

// {{block "name" pipeline}} … {{end}}: defines the template and calls it.
Result<NodePtr> TreeParser::blockControl() {
  constexpr std::string_view kContext = "block clause";
  Item token = nextNonSpace();
  VORL_ASSIGN_OR_RETURN(std::string name, templateName(token, kContext));
  auto n = std::make_unique<TemplateNode>(token.pos, token.line, name);
  // Unlike template, block needs its pipeline.
  VORL_ASSIGN_OR_RETURN(n->pipe, pipeline(kContext, ItemType::RightDelim));
  VORL_RETURN_IF_ERROR(enter("block"));
  // A new parser, because the body is a template of its own: it sees $ but none of the variables
  // around the block.
  TreeParser block(sh_, name);
  VORL_ASSIGN_OR_RETURN(ListAndEnd body, block.itemList());
  if (body.second->type != NodeType::End) {
    return Fail(errorf("unexpected %s in %s", *body.second, kContext));
  }
  auto tree = std::make_unique<Tree>();
  tree->name = std::move(name);
  tree->root = std::move(body.first);
  VORL_RETURN_IF_ERROR(block.add(std::move(tree)));
  leave();
  sh_.calls.push_back(n.get());
  return NodePtr(std::move(n));
}

// Reads optional declarations, then commands up to end, which is consumed. command takes the |
// between commands, so the second loop accepts only the start of a command or end.
Result<std::unique_ptr<PipeNode>> TreeParser::pipeline(std::string_view context, ItemType end) {
  Item first = peekNonSpace();
  auto pipe = std::make_unique<PipeNode>(first.pos, first.line);
  // Declarations or assignments first: "$x :=", "$x =", and in a range
  // "$i, $e :=".
  for (;;) {
    Item v = peekNonSpace();
    if (v.type != ItemType::Variable) break;
    next();
    // Spaces are items, so telling "$x :=" from "$x foo" takes three
    // items of look-ahead; keep the one after the variable to push back.
    Item afterVariable = peek();
    Item n = peekNonSpace();
    if (n.type == ItemType::Assign || n.type == ItemType::Declare) {
      pipe->isAssign = n.type == ItemType::Assign;
      nextNonSpace();
      pipe->decl.push_back(std::make_unique<VariableNode>(v.pos, splitIdents(v.val)));
      vars_.emplace_back(v.val);
      break;
    }
    if (n.type == ItemType::Char && n.val == ",") {
      nextNonSpace();
      pipe->decl.push_back(std::make_unique<VariableNode>(v.pos, splitIdents(v.val)));
      vars_.emplace_back(v.val);
      // In range $i, $e := .m the first round takes $i and the comma, the second $e and :=. A
      // second comma finds two declarations and fails, as does any comma outside range.
      if (context == "range" && pipe->decl.size() < 2) {
        ItemType t = peekNonSpace().type;
        if (t == ItemType::Variable || t == ItemType::RightDelim || t == ItemType::RightParen) continue;
        return Fail(errorf("range can only initialize variables"));
      }
      return Fail(errorf("too many declarations in %s", context));
    }
    // The space must come back as well, because command uses it to split arguments. Without a
    // space, afterVariable is the item still in token_[0], so two items are enough.
    if (afterVariable.type == ItemType::Space) {
      backup3(v, afterVariable);
    } else {
      backup2(v);
    }
    break;
  }
  for (;;) {
    Item token = nextNonSpace();
    if (token.type == end) {
      VORL_RETURN_IF_ERROR(checkPipeline(*pipe, context));
      return pipe;
    }
    switch (token.type) {
      case ItemType::Bool:
      case ItemType::CharConstant:
      case ItemType::Complex:
      case ItemType::Dot:
      case ItemType::Field:
      case ItemType::Identifier:
      case ItemType::Number:
      case ItemType::Nil:
      case ItemType::RawString:
      case ItemType::String:
      case ItemType::Variable:
      case ItemType::LeftParen: {
        backup();
        VORL_ASSIGN_OR_RETURN(std::unique_ptr<CommandNode> cmd, command());
        pipe->cmds.push_back(std::move(cmd));
        break;
      }
      default: return Fail(unexpected(token, context));
    }
  }
}

Status TreeParser::checkPipeline(const PipeNode& pipe, std::string_view context) {
  // This is where {{}} fails, with "missing value for command".
  if (pipe.cmds.empty()) return Fail(errorf("missing value for %s", context));
  // Only the first command may begin with something that cannot run.
  for (size_t i = 1; i < pipe.cmds.size(); ++i) {
    // args[0] exists because command refuses to return without arguments. Stages count from 1, so
    // .a | 3 reports stage 2.
    switch (pipe.cmds[i]->args[0]->type) {
      case NodeType::Bool:
      case NodeType::Dot:
      case NodeType::Nil:
      case NodeType::Number:
      case NodeType::String:
        return Fail(errorf("non executable command in pipeline stage %d", static_cast<int>(i + 1)));
      default: break;
    }
  }
  return Ok();
}

Result<std::unique_ptr<CommandNode>> TreeParser::command() {
  auto cmd = std::make_unique<CommandNode>(peekNonSpace().pos);
  for (;;) {
    peekNonSpace();
    VORL_ASSIGN_OR_RETURN(NodePtr arg, operand());
    // operand is null when a space comes before the end, as in {{.a }}; the delimiter is then read
    // below.
    if (arg) cmd->args.push_back(std::move(arg));
    Item token = next();
    if (token.type == ItemType::Space) continue;
    if (token.type == ItemType::RightDelim || token.type == ItemType::RightParen) {
      // The delimiter stays for pipeline, which checks that it is the one expected. A | is
      // consumed.
      backup();
    } else if (token.type != ItemType::Pipe) {
      // Terms must be separated: in .a"b" the string follows with no space and is refused.
      return Fail(unexpected(token, "operand"));
    }
    break;
  }
  if (cmd->args.empty()) return Fail(errorf("empty command"));
  return cmd;
}

Result<NodePtr> TreeParser::operand() {
  VORL_ASSIGN_OR_RETURN(NodePtr node, term());
  if (!node || peek().type != ItemType::Field) return node;
  // A field chain on the term; on a field or a variable it becomes one
  // longer field or variable, placed where the chain's fields begin.
  uint32_t pos = peek().pos;
  // The lexer gives .a.b.c as three Field items. term has taken the first, so fields collects b
  // and c, and the FieldNode ends with all three names.
  std::vector<std::string> fields;
  while (peek().type == ItemType::Field) fields.emplace_back(next().val.substr(1));
  switch (node->type) {
    case NodeType::Field: {
      auto& f = static_cast<FieldNode&>(*node);
      f.ident.insert(f.ident.end(), fields.begin(), fields.end());
      f.pos = pos;
      return node;
    }
    case NodeType::Variable: {
      auto& v = static_cast<VariableNode&>(*node);
      v.ident.insert(v.ident.end(), fields.begin(), fields.end());
      v.pos = pos;
      return node;
    }
    case NodeType::Bool:
    case NodeType::String:
    case NodeType::Number:
    case NodeType::Nil:
    case NodeType::Dot: return Fail(errorf("unexpected . after term %q", *node));
    // A parenthesised pipeline or a function name: its value is known only when run, so the fields
    // hang on a ChainNode.
    default: {
      auto chain = std::make_unique<ChainNode>(pos, std::move(node));
      chain->field = std::move(fields);
      return NodePtr(std::move(chain));
    }
  }
}

Result<NodePtr> TreeParser::term() {
  Item token = nextNonSpace();
  switch (token.type) {
    case ItemType::Identifier: return identifier(token);
    case ItemType::Dot: return NodePtr(std::make_unique<LiteralNode>(NodeType::Dot, token.pos, ".", Value()));
    case ItemType::Nil: return NodePtr(std::make_unique<LiteralNode>(NodeType::Nil, token.pos, "nil", Value()));
    case ItemType::Variable: return useVar(token.pos, token.val);
    case ItemType::Field:
      return NodePtr(
          std::make_unique<FieldNode>(token.pos, std::vector<std::string>{std::string(token.val.substr(1))}));
    case ItemType::Bool:
      return NodePtr(std::make_unique<LiteralNode>(NodeType::Bool, token.pos, std::string(token.val),
                                                   Value::Bool(token.val == "true")));
    case ItemType::CharConstant:
    case ItemType::Complex:
    case ItemType::Number: return number(token);
    case ItemType::LeftParen: {
      VORL_RETURN_IF_ERROR(enter("expression"));
      VORL_ASSIGN_OR_RETURN(std::unique_ptr<PipeNode> pipe, pipeline("parenthesized pipeline", ItemType::RightParen));
      leave();
      return NodePtr(std::move(pipe));
    }
    case ItemType::String:
    case ItemType::RawString: {
      std::optional<std::string> s = unquote(token.val);
      if (!s) return Fail(errorf("invalid syntax"));
      return NodePtr(std::make_unique<LiteralNode>(NodeType::String, token.pos, std::string(token.val),
                                                   Value::String(std::move(*s))));
    }
    // Not the start of a term: the item goes back, and null leaves the verdict to command.
    default: backup(); return NodePtr();
  }
}

Result<NodePtr> TreeParser::identifier(const Item& token) {
  auto n = std::make_unique<IdentifierNode>(token.pos, std::string(token.val));
  // The caller's functions come before the built-ins of the same name.
  if (auto f = sh_.funcs.find(token.val); f != sh_.funcs.end()) {
    // The index is the list's size before the push. The first function used gets 0, the next new
    // one 1, and a repeated name keeps its number and is not stored twice.
    auto [it, added] = sh_.used.try_emplace(f->first, sh_.set.funcs.size());
    if (added) sh_.set.funcs.push_back(f->second);
    n->func = it->second;
    return NodePtr(std::move(n));
  }
  const BuiltinInfo* b = FindBuiltin(token.val);
  if (b == nullptr) return Fail(errorf("function %q not defined", token.val));
  n->builtin = b->id;
  return NodePtr(std::move(n));
}

Result<NodePtr> TreeParser::useVar(uint32_t pos, std::string_view name) {
  for (const std::string& v : vars_) {
    if (v == name) return NodePtr(std::make_unique<VariableNode>(pos, splitIdents(name)));
  }
  return Fail(errorf("undefined variable %q", name));
}

// A number constant as the peers' engine types it: a character constant
// and a literal without ".", "e" or "p" (or with them in a hex integer)
// are ints, the rest are floats.
Result<NodePtr> TreeParser::number(const Item& token) {
  std::string_view text = token.val;
  auto make = [&](Value v) {
    return std::make_unique<LiteralNode>(NodeType::Number, token.pos, std::string(text), std::move(v));
  };
  if (token.type == ItemType::CharConstant) {
    std::string_view rest = text.substr(1);
    Char c;
    if (!unquoteChar(rest, '\'', c)) return Fail(errorf("invalid syntax"));
    // One character must leave just the closing quote: 'a' becomes the int 97, 'ab' leaves b' and
    // fails.
    if (rest != "'") return Fail(errorf("malformed character constant: %s", text));
    return NodePtr(make(Value::Int(c.value)));
  }
  if (token.type == ItemType::Complex || text.ends_with('i')) {
    return Fail(errorf("complex number %q is not supported", text));
  }
  std::optional<uint64_t> u = parseUint(text);
  std::optional<int64_t> i = parseInt(text);
  std::optional<double> f;
  if (i) {
    f = static_cast<double>(*i);
  } else if (u) {
    f = static_cast<double>(*u);
  } else {
    f = parseFloat(text);
    // Written as an integer but readable only as a float, such as 18446744073709551616, which is
    // one past the largest uint64_t.
    if (f && !containsAny(text, ".eEpP")) return Fail(errorf("integer overflow: %q", text));
  }
  if (!i && !u && !f) return Fail(errorf("illegal number syntax: %q", text));
  // 1e3 is the float 1000 even though its value is whole. isHexInt keeps 0x1e an int in spite of
  // the e.
  if (f && !isHexInt(text) && containsAny(text, ".eEpP")) return NodePtr(make(Value::Float(*f)));
  if (i) return NodePtr(make(Value::Int(*i)));
  // Only the unsigned reading is left, as for 9223372036854775808. Parsing still succeeds; the
  // flag carries the failure to the point of use.
  auto n = make(Value());
  n->overflowsInt = true;
  return NodePtr(std::move(n));
}

}  // namespace
}  // namespace internal

Result<Template> Template::Parse(std::string name, std::string_view text, const Funcs& funcs) {
  auto set = std::make_shared<internal::Set>();
  set->parseName = name;
  set->text = std::string(text);
  internal::Shared shared(*set, funcs);
  internal::TreeParser main(shared, name);
  VORL_RETURN_IF_ERROR(main.ParseMain());
  // Done last, when no tree can be replaced any more, so a template may be called before its
  // definition. A name without a tree leaves target null and is not a parse error.
  for (internal::TemplateNode* call : shared.calls) {
    auto it = set->trees.find(call->name);
    call->target = it == set->trees.end() ? nullptr : it->second.get();
  }
  // at finds the name because ParseMain has put a tree under it, or kept the definition already
  // there. The pointer is taken before set is moved and stays good, as the tree is on the heap.
  const internal::Tree* tree = set->trees.at(name).get();
  return Template(std::move(set), tree);
}

const std::string& Template::Name() const { return tree_->name; }

// Looked up without building a string, thanks to std::less<>. The main template's own name counts
// as defined.
bool Template::Defines(std::string_view name) const { return set_->trees.contains(name); }

}  // namespace vorl::platform::tmpl
