// The parse tree the executor walks, shared by the parser, the executor and
// the built-in functions.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fmt/fmt.h"
#include "platform/template/template.h"
#include "platform/template/value.h"

namespace vorl::platform::tmpl::internal {

// The value as a formatting argument; the value must outlive it.
fmt::Arg ToArg(const Value& v);

enum class NodeType : uint8_t {
  Text,
  Action,
  Bool,
  Chain,
  Command,
  Dot,
  Field,
  Identifier,
  If,
  List,
  Nil,
  Number,
  Pipe,
  Range,
  String,
  Template,
  Variable,
  With,
  Break,
  Continue,
  // Only while parsing: the {{else}} and {{end}} that close a list.
  Else,
  End,
};

struct Node {
  Node(NodeType t, uint32_t p) : type(t), pos(p) {}
  virtual ~Node() = default;
  NodeType type;
  uint32_t pos;  // byte offset in the parsed text
};
using NodePtr = std::unique_ptr<Node>;

struct TextNode : Node {
  TextNode(uint32_t p, std::string_view t) : Node(NodeType::Text, p), text(t) {}
  std::string text;
};

struct ListNode : Node {
  explicit ListNode(uint32_t p) : Node(NodeType::List, p) {}
  std::vector<NodePtr> nodes;
};

// A field chain on dot (.a.b), on a variable ($x.a; ident[0] is "$x") or
// on a parenthesised pipeline ((…).a).
struct FieldNode : Node {
  FieldNode(uint32_t p, std::vector<std::string> i) : Node(NodeType::Field, p), ident(std::move(i)) {}
  std::vector<std::string> ident;
};

struct VariableNode : Node {
  VariableNode(uint32_t p, std::vector<std::string> i) : Node(NodeType::Variable, p), ident(std::move(i)) {}
  std::vector<std::string> ident;
};

struct ChainNode : Node {
  ChainNode(uint32_t p, NodePtr n) : Node(NodeType::Chain, p), node(std::move(n)) {}
  NodePtr node;
  std::vector<std::string> field;
};

// Which built-in an identifier names, or User for the caller's table.
enum class Builtin : uint8_t {
  User,
  And,
  Or,
  Not,
  Len,
  Index,
  Slice,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Print,
  Printf,
  Println,
  Html,
  Js,
  Urlquery,
  Call,
};

struct IdentifierNode : Node {
  IdentifierNode(uint32_t p, std::string i) : Node(NodeType::Identifier, p), ident(std::move(i)) {}
  std::string ident;
  Builtin builtin = Builtin::User;
  size_t func = 0;  // index into the set's functions when User
};

struct LiteralNode : Node {
  // Bool, Dot, Nil, Number and String: text is how the node prints
  // (a number as written, a string quoted), value what it evaluates to.
  LiteralNode(NodeType t, uint32_t p, std::string tx, Value v) : Node(t, p), text(std::move(tx)), value(std::move(v)) {}
  std::string text;
  Value value;
  // A number that fits no int and is written as an integer fails when it
  // is used, as the peers' engine does.
  bool overflowsInt = false;
};

struct CommandNode : Node {
  explicit CommandNode(uint32_t p) : Node(NodeType::Command, p) {}
  std::vector<NodePtr> args;
};

struct PipeNode : Node {
  PipeNode(uint32_t p, int l) : Node(NodeType::Pipe, p), line(l) {}
  int line;
  bool isAssign = false;  // = rather than :=
  std::vector<std::unique_ptr<VariableNode>> decl;
  std::vector<std::unique_ptr<CommandNode>> cmds;
};

struct ActionNode : Node {
  ActionNode(uint32_t p, int l, std::unique_ptr<PipeNode> pp)
      : Node(NodeType::Action, p), line(l), pipe(std::move(pp)) {}
  int line;
  std::unique_ptr<PipeNode> pipe;
};

// if, range and with.
struct BranchNode : Node {
  BranchNode(NodeType t, uint32_t p, int l) : Node(t, p), line(l) {}
  int line;
  std::unique_ptr<PipeNode> pipe;
  std::unique_ptr<ListNode> list;
  std::unique_ptr<ListNode> elseList;  // or null
};

struct Tree;

struct TemplateNode : Node {
  TemplateNode(uint32_t p, int l, std::string n) : Node(NodeType::Template, p), line(l), name(std::move(n)) {}
  int line;
  std::string name;
  std::unique_ptr<PipeNode> pipe;  // or null
  const Tree* target = nullptr;    // the called template, found when parsing ends; null if none
};

// break, continue, and the parser's else and end.
struct MarkNode : Node {
  MarkNode(NodeType t, uint32_t p, int l) : Node(t, p), line(l) {}
  int line;
};

// One named template of a parsed text.
struct Tree {
  std::string name;
  std::unique_ptr<ListNode> root;
};

// Everything one Parse made: the text, its templates and the functions they
// call.
struct Set {
  std::string parseName;  // the name given to Parse, in every error's location
  std::string text;
  std::map<std::string, std::unique_ptr<Tree>, std::less<>> trees;
  std::vector<Function> funcs;
};

// How a node prints in an error's context and in some messages.
void WriteNode(std::string& out, const Node& n);
std::string NodeString(const Node& n);
// A hook of platform/fmt: a node prints as WriteNode writes it, quoted
// under %q.
void FormatValue(std::string& out, const Node& n, char verb);

}  // namespace vorl::platform::tmpl::internal
