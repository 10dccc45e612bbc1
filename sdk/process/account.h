// The account file of a module process that reaches the bus directly.
#pragma once

#include <string>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"

namespace vorl::sdk::process {

namespace json = vorl::platform::json;

struct Account {
  // Address of the bus, as the client takes it.
  std::string URL;
  // "sha256:" and 64 lower-case hexadecimal digits of the bus's TLS leaf
  // certificate; empty for no pin.
  std::string Fingerprint;
  std::string Node;
  std::string Module;
  std::string User;
  std::string Password;
  // Carried as written; nothing in the bus layer reads it.
  json::Raw Claims;

  // "_INBOX." and the user: the start of every reply subject of the
  // process's connection.
  std::string InboxPrefix() const;
  // The rest of the user after node "." module ".", or empty when the user
  // does not begin so.
  std::string ProcessID() const;
  // node "_" module "_" process id.
  std::string QueueConsumerName() const;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("url", &Account::URL),
                        json::Field("fingerprint", &Account::Fingerprint, json::OmitEmpty),
                        json::Field("node", &Account::Node), json::Field("module", &Account::Module),
                        json::Field("user", &Account::User), json::Field("password", &Account::Password),
                        json::Field("claims", &Account::Claims, json::OmitEmpty));
  }
};

// Reads the account file at path. Unknown keys are ignored and keys match
// without regard to case; url, user and password must not be empty. With
// an error the account is the zero Account.
Result<Account> ReadAccount(const std::string& path);

}  // namespace vorl::sdk::process
