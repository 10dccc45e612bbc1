// Errors as values: a one-sentence text, an optional wrapped cause, and an
// identity that sentinels compare by. Nothing here throws.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vorl::platform::errors {

// Extra facts an error can carry for its callers (a bus status, an RPC
// code). Found again with Error::Find, walking the wrapped chain.
struct Payload {
  virtual ~Payload() = default;
};

class Error {
 public:
  // A plain error with its text.
  explicit Error(std::string text);
  // An error whose text already holds the cause's text and whose cause stays
  // retrievable (the "%w" of a message).
  Error(std::string text, Error cause);

  // A sentinel: an error with an identity of its own that Is() finds.
  static Error Sentinel(std::string text);
  // An error with its own text that Is() still finds as `like`.
  static Error Like(const Error& like, std::string text);

  // Attaches a payload (returns a copy that carries it).
  Error WithPayload(std::shared_ptr<const Payload> payload) const;

  const std::string& Text() const { return rep_->text; }
  // The wrapped cause, or nullptr.
  const Error* Cause() const { return rep_->cause ? &*rep_->cause : nullptr; }
  // Whether this very error (not its causes) carries `sentinel`'s identity.
  bool Matches(const Error& sentinel) const { return rep_->identity == sentinel.rep_->identity; }

  // The first payload of type P along the chain, or nullptr.
  template <class P>
  const P* Find() const {
    for (const Error* e = this; e != nullptr; e = e->Cause()) {
      if (auto* p = dynamic_cast<const P*>(e->rep_->payload.get())) return p;
    }
    return nullptr;
  }

 private:
  struct Rep {
    std::string text;
    std::shared_ptr<const Error> cause;
    const void* identity = nullptr;
    std::shared_ptr<const Payload> payload;
  };
  explicit Error(std::shared_ptr<Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<const Rep> rep_;
};

// Whether err or any error it wraps is `sentinel`.
bool Is(const Error& err, const Error& sentinel);

// The outcome of a call that can fail. It is std::expected with one
// difference: dropping it unread is a compile-time warning, so an error
// cannot vanish because a caller forgot to look.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(const std::expected<T, Error>& e) : std::expected<T, Error>(e) {}
  Result(std::expected<T, Error>&& e) : std::expected<T, Error>(std::move(e)) {}

  // A success that holds v; declared here so that the comparison is not
  // ambiguous between the base's form and its reversed one.
  template <class U>
    requires(!std::is_void_v<T> && !std::is_base_of_v<std::expected<T, Error>, U>)
  friend bool operator==(const Result& r, const U& v) {
    return r.has_value() && *r == v;
  }
};
using Status = Result<void>;

inline std::unexpected<Error> Fail(std::string text) { return std::unexpected(Error(std::move(text))); }
inline std::unexpected<Error> Fail(Error err) { return std::unexpected(std::move(err)); }

// Wraps: "<context>: <cause text>", the cause kept.
Error Wrap(std::string_view context, Error cause);

// The success value of a Status.
inline Status Ok() { return {}; }

}  // namespace vorl::platform::errors

// Return-on-error for the common unwraps. Both hand the failed outcome's
// error, unchanged, to the enclosing function, which returns a Result or a
// Status of any value type.
//
//   VORL_RETURN_IF_ERROR(check(record));
//   VORL_ASSIGN_OR_RETURN(Document doc, ParseWhole(text));
#define VORL_RETURN_IF_ERROR(expr)                                             \
  do {                                                                         \
    if (auto vorl_outcome_ = (expr); !vorl_outcome_)                           \
      return ::vorl::platform::errors::Fail(std::move(vorl_outcome_).error()); \
  } while (0)

#define VORL_ASSIGN_OR_RETURN(decl, expr) \
  VORL_ASSIGN_OR_RETURN_(VORL_ERRORS_CONCAT_(vorl_outcome_, __LINE__), decl, expr)
#define VORL_ASSIGN_OR_RETURN_(tmp, decl, expr)                            \
  auto tmp = (expr);                                                       \
  if (!tmp) return ::vorl::platform::errors::Fail(std::move(tmp).error()); \
  decl = std::move(*tmp)
#define VORL_ERRORS_CONCAT_(a, b) VORL_ERRORS_CONCAT2_(a, b)
#define VORL_ERRORS_CONCAT2_(a, b) a##b

namespace vorl {
using platform::errors::Error;
using platform::errors::Fail;
using platform::errors::Is;
using platform::errors::Ok;
using platform::errors::Result;
using platform::errors::Status;
}  // namespace vorl
