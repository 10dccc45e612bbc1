/*
 * Turns parse tree nodes back into template source for error messages. WriteNode switches on the
 * node's type and appends to one output string, recursing into children, while the helpers handle
 * name chains, parentheses and the shape that if, range and with have in common. The result is
 * rebuilt from the tree, so spacing inside actions is regular, and trimmed space and comments are
 * gone.
 */
#include "platform/fmt/fmt.h"
#include "platform/template/internal.h"

namespace vorl::platform::tmpl::internal {

namespace {

// leadingDot separates the two forms: names a and b print as .a.b for a field, while $x and a
// print as $x.a for a variable.
void writeIdents(std::string& out, const std::vector<std::string>& ident, bool leadingDot) {
  for (size_t i = 0; i < ident.size(); ++i) {
    if (i > 0 || leadingDot) out += '.';
    out += ident[i];
  }
}

// A pipeline inside a command or a chain shows its parentheses.
void writeOperand(std::string& out, const Node& n) {
  if (n.type == NodeType::Pipe) {
    out += '(';
    WriteNode(out, n);
    out += ')';
    return;
  }
  WriteNode(out, n);
}

void writeBranch(std::string& out, const BranchNode& b) {
  out += b.type == NodeType::If ? "{{if " : b.type == NodeType::Range ? "{{range " : "{{with ";
  WriteNode(out, *b.pipe);
  out += "}}";
  WriteNode(out, *b.list);
  // An else if is stored as an else list holding one if, so it prints as {{else}}{{if
  // .b}}y{{end}}{{end}}, with an end for each.
  if (b.elseList) {
    out += "{{else}}";
    WriteNode(out, *b.elseList);
  }
  out += "{{end}}";
}

}  // namespace

void WriteNode(std::string& out, const Node& n) {
  switch (n.type) {
    case NodeType::Text: out += static_cast<const TextNode&>(n).text; return;
    case NodeType::Action:
      out += "{{";
      WriteNode(out, *static_cast<const ActionNode&>(n).pipe);
      out += "}}";
      return;
    case NodeType::Bool:
    case NodeType::Dot:
    case NodeType::Nil:
    case NodeType::Number:
    case NodeType::String: out += static_cast<const LiteralNode&>(n).text; return;
    case NodeType::Chain: {
      const auto& c = static_cast<const ChainNode&>(n);
      // (.a | f).b needs its parentheses back, or .b would read as part of the last command.
      writeOperand(out, *c.node);
      writeIdents(out, c.field, true);
      return;
    }
    case NodeType::Command: {
      const auto& c = static_cast<const CommandNode&>(n);
      for (size_t i = 0; i < c.args.size(); ++i) {
        if (i > 0) out += ' ';
        writeOperand(out, *c.args[i]);
      }
      return;
    }
    case NodeType::Field: writeIdents(out, static_cast<const FieldNode&>(n).ident, true); return;
    case NodeType::Variable: writeIdents(out, static_cast<const VariableNode&>(n).ident, false); return;
    case NodeType::Identifier: out += static_cast<const IdentifierNode&>(n).ident; return;
    case NodeType::If:
    case NodeType::Range:
    case NodeType::With: writeBranch(out, static_cast<const BranchNode&>(n)); return;
    case NodeType::List:
      for (const NodePtr& e : static_cast<const ListNode&>(n).nodes) WriteNode(out, *e);
      return;
    case NodeType::Pipe: {
      const auto& p = static_cast<const PipeNode&>(n);
      if (!p.decl.empty()) {
        for (size_t i = 0; i < p.decl.size(); ++i) {
          if (i > 0) out += ", ";
          WriteNode(out, *p.decl[i]);
        }
        out += p.isAssign ? " = " : " := ";
      }
      for (size_t i = 0; i < p.cmds.size(); ++i) {
        if (i > 0) out += " | ";
        WriteNode(out, *p.cmds[i]);
      }
      return;
    }
    case NodeType::Template: {
      const auto& t = static_cast<const TemplateNode&>(n);
      out += "{{template ";
      out += fmt::Quote(t.name);
      // A null pipe is a call without an argument. A block also ends up as this node, so it prints
      // as a template call and its body is left out.
      if (t.pipe) {
        out += ' ';
        WriteNode(out, *t.pipe);
      }
      out += "}}";
      return;
    }
    case NodeType::Break: out += "{{break}}"; return;
    case NodeType::Continue: out += "{{continue}}"; return;
    case NodeType::Else: out += "{{else}}"; return;
    case NodeType::End: out += "{{end}}"; return;
  }
}

void FormatValue(std::string& out, const Node& n, char verb) {
  if (verb == 'q') {
    out += fmt::Quote(NodeString(n));
    return;
  }
  WriteNode(out, n);
}

std::string NodeString(const Node& n) {
  std::string out;
  WriteNode(out, n);
  return out;
}

}  // namespace vorl::platform::tmpl::internal
