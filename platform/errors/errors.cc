/*
 * Builds immutable error values that share their contents through a pointer to a Rep. A new error
 * takes the address of its own Rep as identity; Like and WithPayload carry an existing identity
 * over, and Is looks for it along the causes.
 */
#include "platform/errors/errors.h"

namespace vorl::platform::errors {

Error::Error(std::string text) {
  auto rep = std::make_shared<Rep>();
  rep->text = std::move(text);
  rep->identity = rep.get();
  rep_ = std::move(rep);
}

Error::Error(std::string text, Error cause) {
  auto rep = std::make_shared<Rep>();
  rep->text = std::move(text);
  rep->identity = rep.get();
  rep->cause = std::make_shared<const Error>(std::move(cause));
  rep_ = std::move(rep);
}

Error Error::Sentinel(std::string text) { return Error(std::move(text)); }

Error Error::Like(const Error& like, std::string text) {
  auto rep = std::make_shared<Rep>();
  rep->text = std::move(text);
  rep->identity = like.rep_->identity;
  return Error(std::move(rep));
}

Error Error::WithPayload(std::shared_ptr<const Payload> payload) const {
  // Copying the whole Rep keeps the identity pointer, so the copy still matches the original's
  // sentinel.
  auto rep = std::make_shared<Rep>(*rep_);
  rep->payload = std::move(payload);
  return Error(std::move(rep));
}

bool Is(const Error& err, const Error& sentinel) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (e->Matches(sentinel)) return true;
  }
  return false;
}

Error Wrap(std::string_view context, Error cause) {
  std::string text(context);
  text += ": ";
  // The cause's text must be read before the cause is moved into the new error.
  text += cause.Text();
  return Error(std::move(text), std::move(cause));
}

}  // namespace vorl::platform::errors
