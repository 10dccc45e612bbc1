// The executor: walks a parsed tree over a value, writing text. It keeps
// the peers' engine's notion of the node being evaluated, so an error names
// the same place and node.
#include <algorithm>
#include <vector>

#include "platform/fmt/fmt.h"
#include "platform/json/writer.h"
#include "platform/template/builtins.h"
#include "platform/template/internal.h"
#include "platform/template/template.h"

namespace vorl::platform::tmpl {

namespace internal {
namespace {

// A value while it is evaluated. Boxed: it came straight out of a list or
// an object, as an element of unknown type does in the peers' engine, and
// keeps that until a pipeline stage ends. Only a boxed value can be Null
// (an unboxed null is Missing), and errors name a boxed value's type as
// "interface {}".
struct Val {
  // Evaluation uses Missing, the default Value, for "no value"; walkAction prints that as "<no
  // value>".
  Value v;
  // Set for list elements and object fields, then cleared by evalPipeline after each stage. It
  // changes the type named in errors, not how the value itself is treated.
  bool boxed = false;
};

// How an argument is received: as the built-ins take their operands (nil
// and missing kept apart), as text (printf's format), or as the caller's
// functions take theirs (nil and missing both Null).
enum class Param { Value, String, User };

// What a statement tells the list around it. A result other than Normal stops each enclosing list
// until a range loop takes it: Break ends that loop, and Continue merely ends the current pass.
enum class Flow { Normal, Break, Continue };

// One entry of the variable stack. The name is only a view, into the parsed tree or of the literal
// "$", so the tree has to outlive the run.
struct Var {
  std::string_view name;
  Val value;
};

// The type name as errors print it; a boxed string is reported as "interface {}", not as a string.
std::string_view typeOf(const Val& v) { return v.boxed ? "interface {}" : GoType(v.v); }

// Holds the state of one run. Failures travel up through early returns, many of which skip the
// resets of depth_, vars_ and tmpl_, so an executor is not to be used again after one. ExecuteTo
// builds a new one for each call.
class Executor {
 public:
  // The set, the output and the limits are kept by reference, so they must live until Run returns.
  Executor(const Set& set, const Tree& tree, std::string& out, const Limits& limits)
      : set_(set), tmpl_(&tree), out_(out), limits_(limits) {
    vars_.reserve(16);
  }

  // Text written before a failure stays in the output; a caller that wants all or nothing has to
  // discard it, as Execute does by returning the error alone.
  Status Run(const Value& data) {
    // A null as the whole data is no data at all.
    Val dot{data.kind() == Value::Kind::Null ? Value() : data, false};
    // "$" sits at index 0, which is where varsBase_ starts, so lookups in the outermost template
    // can reach it.
    vars_.push_back(Var{"$", dot});
    VORL_ASSIGN_OR_RETURN(Flow f, walk(dot, *tmpl_->root));
    (void)f;
    return Ok();
  }

 private:
  // Error positions come from the last node marked here. Evaluating a child moves the mark, so
  // code that may fail after such a call marks its own node again first.
  void at(const Node& n) { node_ = &n; }

  // The error paths stay out of line, so that the recursive functions keep
  // small frames.
  [[gnu::noinline, gnu::cold]] Error errorText(std::string_view msg) const;
  template <class... A>
  [[gnu::noinline, gnu::cold]] Error errorf(std::string_view format, const A&... args) const {
    return errorText(fmt::Sprintf(format, args...));
  }
  // Guards the native call stack: if, with, range, template calls and parenthesized pipelines
  // share this one count. A refused entry is not counted, so leave() belongs only after a
  // successful enter().
  Status enter() {
    if (depth_ >= kMaxExecDepth) {
      return Fail(errorf("exceeded maximum template depth (%d)", kMaxExecDepth));
    }
    ++depth_;
    return Ok();
  }
  void leave() { --depth_; }
  // Bounds the work of a run. The limit itself is still allowed: with a limit of 5, the fifth step
  // passes and the sixth fails.
  Status step(uint64_t n = 1) {
    steps_ += n;
    if (steps_ > limits_.steps) return Fail(errorf("exceeded maximum steps (%d)", limits_.steps));
    return Ok();
  }
  // Counts text made; fails once there is more than the limit.
  Status made(size_t n) {
    // Strings returned by functions count here as well as text written. A 10-byte result of printf
    // that is then printed adds 20: 10 in evalFunction and 10 in write.
    bytes_ += n;
    if (bytes_ > limits_.bytes) return Fail(errorf("exceeded maximum text size (%d bytes)", limits_.bytes));
    return Ok();
  }
  Status write(std::string_view text) {
    // Counting comes first, so text that would pass the limit is never appended.
    VORL_RETURN_IF_ERROR(made(text.size()));
    out_ += text;
    return Ok();
  }

  Result<Flow> walk(const Val& dot, const Node& n);
  [[gnu::noinline]] Result<Flow> walkAction(const Val& dot, const ActionNode& a);
  Result<Flow> walkIfOrWith(const Val& dot, const BranchNode& b);
  Result<Flow> walkRange(const Val& dot, const BranchNode& r);
  Result<Flow> walkTemplate(const Val& dot, const TemplateNode& t);
  Result<Flow> iteration(const BranchNode& r, size_t mark, Val index, Val elem);

  Result<Val> evalPipeline(const Val& dot, const PipeNode* pipe);
  Result<Val> nestedPipeline(const Val& dot, const PipeNode& pipe);
  Result<Val> evalCommand(const Val& dot, const CommandNode& cmd, const Val* final);
  Status notAFunction(std::span<const NodePtr> args, const Val* final);
  Result<Val> idealConstant(const LiteralNode& n);
  Result<Val> evalFieldNode(const Val& dot, const FieldNode& f, std::span<const NodePtr> args, const Val* final);
  Result<Val> evalChainNode(const Val& dot, const ChainNode& c, std::span<const NodePtr> args, const Val* final);
  Result<Val> evalVariableNode(const Val& dot, const VariableNode& v, std::span<const NodePtr> args, const Val* final);
  Result<Val> evalFieldChain(Val receiver, std::span<const std::string> ident, std::span<const NodePtr> args,
                             const Val* final);
  Result<Val> evalField(std::string_view name, std::span<const NodePtr> args, const Val* final, const Val& receiver);
  Result<Val> evalFunction(const Val& dot, const IdentifierNode& id, const Node& cmd, std::span<const NodePtr> args,
                           const Val* final);
  Result<Val> evalArg(const Val& dot, Param param, const Node& n);
  Result<Value> validateType(const Val& v, Param param);

  Result<Val> varValue(std::string_view name);
  Status setVar(std::string_view name, const Val& v);

  const Set& set_;
  const Tree* tmpl_;
  std::string& out_;
  const Limits& limits_;
  uint64_t steps_ = 0;
  size_t bytes_ = 0;
  const Node* node_ = nullptr;
  std::vector<Var> vars_;
  // Lookups stop here, which hides a caller's variables from the template it calls.
  size_t varsBase_ = 0;  // the current template's "$"
  int depth_ = 0;
};

Error Executor::errorText(std::string_view msg) const {
  std::string_view name = tmpl_->name;
  if (node_ == nullptr) return Error(fmt::Sprintf("template: %s: %s", name, msg));
  std::string_view before = std::string_view(set_.text).substr(0, node_->pos);
  size_t nl = before.rfind('\n');
  size_t col = nl == std::string_view::npos ? before.size() : before.size() - nl - 1;
  int line = 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
  std::string context = NodeString(*node_);
  if (context.size() > 20) {
    size_t cut = 0;
    // The cut moves by whole runes, at most 20 of them, so a multi-byte character is never split.
    // The test above counts bytes.
    for (int i = 0; i < 20 && cut < context.size(); ++i) cut += fmt::DecodeRune(context, cut).width;
    context.resize(cut);
    context += "...";
  }
  return Error(
      fmt::Sprintf("template: %s:%d:%d: executing %q at <%s>: %s", set_.parseName, line, col, name, context, msg));
}

// ---- statements ---------------------------------------------------------

Result<Flow> Executor::walk(const Val& dot, const Node& n) {
  // The node is marked before the step is counted, so running out of steps is reported at this
  // node. A range over an empty body still pays a step per pass, because its list is walked too.
  at(n);
  VORL_RETURN_IF_ERROR(step());
  switch (n.type) {
    case NodeType::Action: return walkAction(dot, static_cast<const ActionNode&>(n));
    case NodeType::Break: return Flow::Break;
    case NodeType::Continue: return Flow::Continue;
    case NodeType::If:
    case NodeType::With: return walkIfOrWith(dot, static_cast<const BranchNode&>(n));
    case NodeType::List:
      for (const NodePtr& e : static_cast<const ListNode&>(n).nodes) {
        VORL_ASSIGN_OR_RETURN(Flow f, walk(dot, *e));
        // The rest of the list is skipped and the signal handed on, so a break inside an if
        // reaches the range around it. Variables the list declared are left for the enclosing
        // construct to drop.
        if (f != Flow::Normal) return f;
      }
      return Flow::Normal;
    case NodeType::Range: return walkRange(dot, static_cast<const BranchNode&>(n));
    case NodeType::Template: return walkTemplate(dot, static_cast<const TemplateNode&>(n));
    case NodeType::Text: VORL_RETURN_IF_ERROR(write(static_cast<const TextNode&>(n).text)); return Flow::Normal;
    default: return Fail(errorf("unknown node: %s", n));
  }
}

Result<Flow> Executor::walkAction(const Val& dot, const ActionNode& a) {
  VORL_ASSIGN_OR_RETURN(Val v, evalPipeline(dot, a.pipe.get()));
  // A declaring action prints nothing.
  if (a.pipe->decl.empty()) {
    // Evaluating the pipeline moved the mark to some inner node; a failure to write should name
    // the whole action.
    at(a);
    if (v.v.IsMissing()) {
      VORL_RETURN_IF_ERROR(write("<no value>"));
    } else if (v.v.kind() == Value::Kind::String) {
      VORL_RETURN_IF_ERROR(write(v.v.AsString()));
    } else {
      // The length of a formatted value is known only once it has been appended, so it is measured
      // as the growth of the output and counted afterwards.
      size_t before = out_.size();
      AppendText(out_, v.v);
      VORL_RETURN_IF_ERROR(made(out_.size() - before));
    }
  }
  return Flow::Normal;
}

Result<Flow> Executor::walkIfOrWith(const Val& dot, const BranchNode& b) {
  VORL_RETURN_IF_ERROR(enter());
  // Taken before the pipeline runs, so a variable declared in the condition is visible in both
  // branches and gone after the end.
  size_t mark = vars_.size();
  VORL_ASSIGN_OR_RETURN(Val v, evalPipeline(dot, b.pipe.get()));
  Flow f = Flow::Normal;
  if (Truth(v.v)) {
    // With makes the tested value the new dot. The else branch below keeps the old one, since the
    // tested value was empty.
    VORL_ASSIGN_OR_RETURN(f, walk(b.type == NodeType::With ? v : dot, *b.list));
  } else if (b.elseList) {
    VORL_ASSIGN_OR_RETURN(f, walk(dot, *b.elseList));
  }
  vars_.resize(mark);
  leave();
  return f;
}

// Runs the body once. On entry the stack must be exactly mark long, with the range's declared
// variables on top; that is what lets them be overwritten by position below.
Result<Flow> Executor::iteration(const BranchNode& r, size_t mark, Val index, Val elem) {
  const auto& decl = r.pipe->decl;
  if (!decl.empty()) {
    if (r.pipe->isAssign) {
      // A single variable receives the element; with two, the first receives the index or key and
      // the second the element.
      VORL_RETURN_IF_ERROR(setVar(decl[0]->ident[0], decl.size() > 1 ? index : elem));
    } else {
      // evalPipeline pushed the variables in the order declared, so the last one is on top. For
      // "$i, $e" that is $e, and $i lies one below it.
      vars_[vars_.size() - 1].value = elem;
    }
  }
  if (decl.size() > 1) {
    if (r.pipe->isAssign) {
      VORL_RETURN_IF_ERROR(setVar(decl[1]->ident[0], elem));
    } else {
      vars_[vars_.size() - 2].value = index;
    }
  }
  Result<Flow> f = walk(elem, *r.list);
  // Drops what the body declared but keeps the loop's own variables for the next pass. It happens
  // before the result is looked at, so break and continue clean up as well.
  vars_.resize(mark);
  return f;
}

Result<Flow> Executor::walkRange(const Val& dot, const BranchNode& r) {
  at(r);
  VORL_RETURN_IF_ERROR(enter());
  size_t outer = vars_.size();
  VORL_ASSIGN_OR_RETURN(Val v, evalPipeline(dot, r.pipe.get()));
  // Unlike outer, this includes the variables the pipeline declared. Each pass cuts the stack back
  // to mark, the end of the range to outer.
  size_t mark = vars_.size();
  bool ran = false;
  switch (v.v.kind()) {
    case Value::Kind::Array: {
      // The span looks into v, which therefore has to stay in place until the loop is done.
      std::span<const Value> items = v.v.Items();
      for (size_t i = 0; i < items.size(); ++i) {
        ran = true;
        VORL_ASSIGN_OR_RETURN(Flow f,
                              iteration(r, mark, Val{Value::Int(static_cast<int64_t>(i))}, Val{items[i], true}));
        // Continue needs no case of its own: it has already ended the body's list, and the loop
        // simply goes on.
        if (f == Flow::Break) break;
      }
      break;
    }
    case Value::Kind::Object:
      for (const Member& m : v.v.Members()) {
        ran = true;
        // The key is made only for a range that names it.
        Val key{r.pipe->decl.size() > 1 ? Value::String(m.key) : Value()};
        VORL_ASSIGN_OR_RETURN(Flow f, iteration(r, mark, std::move(key), Val{m.value, true}));
        if (f == Flow::Break) break;
      }
      break;
    case Value::Kind::Int:
      if (r.pipe->decl.size() > 1) {
        return Fail(errorf("can't use %v to iterate over more than one variable", v.v));
      }
      // Counts from 0 up to but not including the value, so 3 visits 0, 1 and 2, while zero or a
      // negative number visits nothing.
      for (int64_t i = 0; i < v.v.AsInt(); ++i) {
        ran = true;
        VORL_ASSIGN_OR_RETURN(Flow f, iteration(r, mark, Val{}, Val{Value::Int(i)}));
        if (f == Flow::Break) break;
      }
      break;
    case Value::Kind::Missing: break;  // nothing to visit, as for a nil list
    default: return Fail(errorf("range can't iterate over %v", v.v));
  }
  if (!ran && r.elseList) {
    VORL_ASSIGN_OR_RETURN(Flow f, walk(dot, *r.elseList));
    (void)f;
  }
  vars_.resize(outer);
  leave();
  return Flow::Normal;
}

// Calls another template on the same executor, so its steps, text and depth count against the same
// limits. A call without a pipeline gets Missing as both dot and "$".
Result<Flow> Executor::walkTemplate(const Val& dot, const TemplateNode& t) {
  at(t);
  if (t.target == nullptr) return Fail(errorf("template %q not defined", t.name));
  VORL_RETURN_IF_ERROR(enter());
  // The pipeline's variables stay with the caller; the callee sees only
  // its own "$", the new dot.
  VORL_ASSIGN_OR_RETURN(Val newDot, evalPipeline(dot, t.pipe.get()));
  const Tree* caller = tmpl_;
  size_t callerBase = varsBase_;
  // Measured after the pipeline ran, so variables it declared survive the cut at the end; the
  // callee's "$" and whatever it left behind do not.
  size_t callerVars = vars_.size();
  const Node* callerNode = node_;
  // From here errors carry the callee's name, and the new base makes "$" and all other lookups
  // start afresh. Both have to be put back before the caller goes on.
  tmpl_ = t.target;
  varsBase_ = vars_.size();
  vars_.push_back(Var{"$", newDot});
  VORL_ASSIGN_OR_RETURN(Flow f, walk(newDot, *t.target->root));
  (void)f;
  tmpl_ = caller;
  varsBase_ = callerBase;
  vars_.resize(callerVars);
  node_ = callerNode;
  leave();
  return Flow::Normal;
}

// ---- pipelines ----------------------------------------------------------

Result<Val> Executor::evalPipeline(const Val& dot, const PipeNode* pipe) {
  if (pipe == nullptr) return Val{};
  at(*pipe);
  Val value;
  bool first = true;
  // Each stage gets the result of the one before as its extra last argument; the first gets a null
  // pointer, which is how later code tells "nothing piped in" from a piped Missing.
  for (const auto& cmd : pipe->cmds) {
    VORL_ASSIGN_OR_RETURN(Val next, evalCommand(dot, *cmd, first ? nullptr : &value));
    first = false;
    // A stage's result is no longer an element of unknown type, and a null
    // one (an element, or what a function gave) is no value at all.
    next.boxed = false;
    if (next.v.kind() == Value::Kind::Null) next.v = Value();
    value = std::move(next);
  }
  // Each named variable gets the whole result. For a range with variables that is the collection
  // itself, which iteration then replaces with the index and element.
  for (const auto& d : pipe->decl) {
    if (pipe->isAssign) {
      VORL_RETURN_IF_ERROR(setVar(d->ident[0], value));
    } else {
      vars_.push_back(Var{d->ident[0], value});
    }
  }
  return value;
}

Result<Val> Executor::nestedPipeline(const Val& dot, const PipeNode& pipe) {
  VORL_RETURN_IF_ERROR(enter());
  Result<Val> v = evalPipeline(dot, &pipe);
  // Runs on failure too, since the result is kept and not returned early.
  leave();
  return v;
}

// Refuses arguments to something that takes none. args[0] is the term itself, so arguments start
// at the second entry. evalArg passes an empty span and no final, which succeeds without touching
// args[0].
Status Executor::notAFunction(std::span<const NodePtr> args, const Val* final) {
  if (args.size() > 1 || final != nullptr) {
    return Fail(errorf("can't give argument to non-function %s", *args[0]));
  }
  return Ok();
}

// Dispatches on the first word of the command. Fields, chains, variables and functions judge their
// arguments themselves; a literal, dot or parenthesized pipeline accepts none, so "1 | 2" fails
// because 2 is given an argument.
Result<Val> Executor::evalCommand(const Val& dot, const CommandNode& cmd, const Val* final) {
  VORL_RETURN_IF_ERROR(step());
  const Node& first = *cmd.args[0];
  std::span<const NodePtr> args = cmd.args;
  switch (first.type) {
    case NodeType::Field: return evalFieldNode(dot, static_cast<const FieldNode&>(first), args, final);
    case NodeType::Chain: return evalChainNode(dot, static_cast<const ChainNode&>(first), args, final);
    case NodeType::Identifier: return evalFunction(dot, static_cast<const IdentifierNode&>(first), cmd, args, final);
    case NodeType::Pipe:
      VORL_RETURN_IF_ERROR(notAFunction(args, final));
      return nestedPipeline(dot, static_cast<const PipeNode&>(first));
    case NodeType::Variable: return evalVariableNode(dot, static_cast<const VariableNode&>(first), args, final);
    default: break;
  }
  at(first);
  VORL_RETURN_IF_ERROR(notAFunction(args, final));
  switch (first.type) {
    case NodeType::Bool:
    case NodeType::String: return Val{static_cast<const LiteralNode&>(first).value};
    case NodeType::Dot: return dot;
    case NodeType::Nil: return Fail(errorf("nil is not a command"));
    case NodeType::Number: return idealConstant(static_cast<const LiteralNode&>(first));
    default: return Fail(errorf("can't evaluate command %q", first));
  }
}

Result<Val> Executor::idealConstant(const LiteralNode& n) {
  at(n);
  // The overflow is reported on evaluation, so such a number in a branch that is not taken does no
  // harm.
  if (n.overflowsInt) return Fail(errorf("%s overflows int", n.text));
  return Val{n.value};
}

Result<Val> Executor::evalFieldNode(const Val& dot, const FieldNode& f, std::span<const NodePtr> args,
                                    const Val* final) {
  at(f);
  return evalFieldChain(dot, f.ident, args, final);
}

Result<Val> Executor::evalChainNode(const Val& dot, const ChainNode& c, std::span<const NodePtr> args,
                                    const Val* final) {
  at(c);
  if (c.node->type == NodeType::Nil) {
    return Fail(errorf("indirection through explicit nil in %s", c));
  }
  // The chain's base is evaluated as a plain argument, without the command's arguments; those are
  // meant for the last field.
  VORL_ASSIGN_OR_RETURN(Val receiver, evalArg(dot, Param::Value, *c.node));
  return evalFieldChain(std::move(receiver), c.field, args, final);
}

Result<Val> Executor::evalVariableNode(const Val& dot, const VariableNode& v, std::span<const NodePtr> args,
                                       const Val* final) {
  (void)dot;
  at(v);
  VORL_ASSIGN_OR_RETURN(Val value, varValue(v.ident[0]));
  if (v.ident.size() == 1) {
    VORL_RETURN_IF_ERROR(notAFunction(args, final));
    return value;
  }
  // The first name is the variable, the rest are fields: "$x.a.b" looks up $x and then follows a
  // and b.
  return evalFieldChain(std::move(value), std::span<const std::string>(v.ident).subspan(1), args, final);
}

// Follows the names from left to right, each result being the next receiver. The list must not be
// empty, as the last name is taken unconditionally.
Result<Val> Executor::evalFieldChain(Val receiver, std::span<const std::string> ident, std::span<const NodePtr> args,
                                     const Val* final) {
  // Only the last field takes the arguments.
  for (size_t i = 0; i + 1 < ident.size(); ++i) {
    VORL_ASSIGN_OR_RETURN(receiver, evalField(ident[i], {}, nullptr, receiver));
  }
  return evalField(ident.back(), args, final, receiver);
}

// With {"a": null}, ".b.c" gives nothing because b is absent, while ".a.c" fails: a was found, and
// its null stays a boxed Null within the chain.
Result<Val> Executor::evalField(std::string_view name, std::span<const NodePtr> args, const Val* final,
                                const Val& receiver) {
  // A field of nothing is nothing again; a field of null is a fault.
  if (receiver.v.IsMissing()) return Val{};
  if (receiver.v.kind() == Value::Kind::Null) {
    return Fail(errorf("nil pointer evaluating %s.%s", typeOf(receiver), name));
  }
  if (receiver.v.kind() == Value::Kind::Object) {
    if (args.size() > 1 || final != nullptr) {
      return Fail(errorf("%s is not a method but has arguments", name));
    }
    const Value* found = receiver.v.Find(name);
    if (found == nullptr) return Val{};
    return Val{*found, true};
  }
  return Fail(errorf("can't evaluate field %s in type %s", name, typeOf(receiver)));
}

// ---- calls --------------------------------------------------------------

Result<Val> Executor::evalFunction(const Val& dot, const IdentifierNode& id, const Node& cmd,
                                   std::span<const NodePtr> args, const Val* final) {
  at(id);
  const std::string& name = id.ident;
  bool builtin = id.builtin != Builtin::User;
  const Function* user = builtin ? nullptr : &set_.funcs[id.func];
  size_t arity = builtin ? InfoOf(id.builtin).arity : user->arity;
  bool variadic = builtin ? InfoOf(id.builtin).variadic : user->variadic;

  // The span is empty when evalArg meets a bare function name as an argument; a command's span
  // starts with the name.
  if (!args.empty()) args = args.subspan(1);  // the function's own name
  size_t numIn = args.size() + (final != nullptr ? 1 : 0);
  if (variadic) {
    if (numIn < arity) {
      return Fail(errorf("wrong number of args for %s: want at least %d got %d", name, arity, args.size()));
    }
  } else if (numIn != arity) {
    return Fail(errorf("wrong number of args for %s: want %d got %d", name, arity, numIn));
  }

  // and and or stop at the first operand that decides them.
  if (id.builtin == Builtin::And || id.builtin == Builtin::Or) {
    bool stopOn = id.builtin == Builtin::Or;
    Val v;
    for (const NodePtr& a : args) {
      VORL_ASSIGN_OR_RETURN(v, evalArg(dot, Param::Value, *a));
      if (Truth(v.v) == stopOn) return v;
    }
    if (final != nullptr) v = *final;
    return v;
  }

  Param param = builtin ? Param::Value : Param::User;
  std::vector<Value> argv;
  argv.reserve(numIn);
  for (size_t i = 0; i < args.size(); ++i) {
    // Only printf's first argument has to be text. It may also arrive through the pipe, which the
    // same test on an empty argv covers below.
    Param p = id.builtin == Builtin::Printf && i == 0 ? Param::String : param;
    VORL_ASSIGN_OR_RETURN(Val v, evalArg(dot, p, *args[i]));
    VORL_ASSIGN_OR_RETURN(Value checked, validateType(v, p));
    argv.push_back(std::move(checked));
  }
  if (final != nullptr) {
    Param p = id.builtin == Builtin::Printf && argv.empty() ? Param::String : param;
    VORL_ASSIGN_OR_RETURN(Value checked, validateType(*final, p));
    argv.push_back(std::move(checked));
  }

  Result<Value> result = Value();
  if (id.builtin == Builtin::Call) {
    // The data holds no functions, so there is nothing call could call.
    std::string callee = args.empty() ? std::string() : NodeString(*args[0]);
    const Value& fn = argv[0];
    result = fn.IsNil() ? Fail("call of nil") : Fail(fmt::Sprintf("non-function %s of type %s", callee, GoType(fn)));
  } else if (builtin) {
    // A format's widths could ask for more text than may be made at all.
    if (id.builtin == Builtin::Printf &&
        PrintfSize(argv[0].AsString()) > limits_.bytes - std::min(bytes_, limits_.bytes)) {
      at(cmd);
      return Fail(errorf("exceeded maximum text size (%d bytes)", limits_.bytes));
    }
    result = CallBuiltin(id.builtin, argv);
  } else if (user->call) {
    result = user->call(argv);
  } else {
    result = Fail("the function has no body");
  }
  if (!result) {
    // The mark still points into the last argument evaluated; the error should name the whole
    // command.
    at(cmd);
    return Fail(errorf("error calling %s: %s", name, result.error().Text()));
  }
  if (result->kind() == Value::Kind::String) VORL_RETURN_IF_ERROR(made(result->Size()));
  // A list that slice made was copied element by element; that work counts,
  // or a loop could slice a long list of the data again and again.
  if (id.builtin == Builtin::Slice && result->kind() == Value::Kind::Array) VORL_RETURN_IF_ERROR(step(result->Size()));
  return Val{std::move(*result)};
}

// Evaluates one argument node, with nothing piped into it. For Param::String only literals and nil
// are judged here; a field, variable or call gives its type away only through its value, so
// validateType has to follow.
Result<Val> Executor::evalArg(const Val& dot, Param param, const Node& n) {
  at(n);
  switch (n.type) {
    case NodeType::Dot: return dot;
    case NodeType::Nil:
      if (param == Param::String) return Fail(errorf("cannot assign nil to string"));
      // A literal nil becomes Null for the caller's functions but Missing for the built-ins, which
      // tell the two apart.
      return Val{param == Param::User ? Value::Null() : Value()};
    case NodeType::Field: return evalFieldNode(dot, static_cast<const FieldNode&>(n), {}, nullptr);
    case NodeType::Variable: return evalVariableNode(dot, static_cast<const VariableNode&>(n), {}, nullptr);
    case NodeType::Pipe: return nestedPipeline(dot, static_cast<const PipeNode&>(n));
    case NodeType::Identifier: {
      const auto& id = static_cast<const IdentifierNode&>(n);
      return evalFunction(dot, id, id, {}, nullptr);
    }
    case NodeType::Chain: return evalChainNode(dot, static_cast<const ChainNode&>(n), {}, nullptr);
    default: break;
  }
  if (param == Param::String) {
    if (n.type == NodeType::String) return Val{static_cast<const LiteralNode&>(n).value};
    return Fail(errorf("expected string; found %s", n));
  }
  switch (n.type) {
    case NodeType::Bool:
    case NodeType::String: return Val{static_cast<const LiteralNode&>(n).value};
    case NodeType::Number: return idealConstant(static_cast<const LiteralNode&>(n));
    default: return Fail(errorf("can't handle %s for arg of type interface {}", n));
  }
}

// Turns an evaluated argument into what the callee receives. The boxed flag is lost here, as
// functions see bare Values.
Result<Value> Executor::validateType(const Val& v, Param param) {
  switch (param) {
    case Param::Value: return v.v;
    case Param::User: return v.v.IsNil() ? Value::Null() : v.v;
    case Param::String:
      if (v.v.IsMissing()) return Fail(errorf("invalid value; expected string"));
      if (v.v.kind() != Value::Kind::String) {
        std::string_view got = v.v.kind() == Value::Kind::Null ? "interface {}" : GoType(v.v);
        return Fail(errorf("wrong type for value; expected string; got %s", got));
      }
      return v.v;
  }
  return v.v;
}

// ---- variables ----------------------------------------------------------

Result<Val> Executor::varValue(std::string_view name) {
  // Searches from the newest entry down, so an inner declaration hides an outer one of the same
  // name. The test uses i before it is lowered: with 4 entries and a base of 2, it visits 3 and 2
  // and stops.
  for (size_t i = vars_.size(); i-- > varsBase_;) {
    if (vars_[i].name == name) return vars_[i].value;
  }
  return Fail(errorf("undefined variable: %s", name));
}

// Changes the nearest variable of that name in place, so an assignment inside an if or range is
// still seen after its end. It never creates one.
Status Executor::setVar(std::string_view name, const Val& v) {
  for (size_t i = vars_.size(); i-- > varsBase_;) {
    if (vars_[i].name == name) {
      vars_[i].value = v;
      return Ok();
    }
  }
  return Fail(errorf("undefined variable: %s", name));
}

}  // namespace
}  // namespace internal

// Appends to the given string without clearing it; text already there does not count against the
// limit.
Status Template::ExecuteTo(std::string& out, const Value& dot, const Limits& limits) const {
  internal::Executor ex(*set_, *tree_, out, limits);
  return ex.Run(dot);
}

Result<std::string> Template::Execute(const Value& dot, const Limits& limits) const {
  std::string out;
  VORL_RETURN_IF_ERROR(ExecuteTo(out, dot, limits));
  return out;
}

// ---- quote --------------------------------------------------------------

std::string QuoteText(const Value& v) {
  // The value is first turned into text and then quoted, so a number comes out in quotes too.
  std::string quoted;
  json::AppendQuoted(quoted, Sprint(v));
  // The JSON writer leaves DEL as it is.
  std::string out;
  out.reserve(quoted.size());
  for (char c : quoted) {
    // DEL is a single byte that never occurs within a longer UTF-8 sequence, so going byte by byte
    // cannot damage other characters.
    if (c == '\x7f') {
      out += "\\u007f";
    } else {
      out += c;
    }
  }
  return out;
}

// The count is checked here, so args[0] is there when it is read.
Result<Value> Quote(std::span<const Value> args) {
  if (args.size() != 1) return Fail(fmt::Sprintf("quote takes one value, not %d", args.size()));
  return Value::String(QuoteText(args[0]));
}

}  // namespace vorl::platform::tmpl
