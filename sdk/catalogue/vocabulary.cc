/*
 * Compiles the patterns and fills the word tables in the constructor's initialiser list, completes
 * two prefixes in its body, and makes the seat rows last from the finished tables. vocabulary()
 * keeps one static instance and gives out references to it, as DefaultIdentityBound() does for a
 * single member. While builtinSeats runs, that static is still being built, so the seat code has
 * to read the tables through the reference it is handed: a call to vocabulary() from there would
 * enter the unfinished initialisation again.
 */
#include "sdk/catalogue/vocabulary.h"

namespace vorl::sdk::catalogue {

// Patterns between ^ and $ judge a whole text: name takes "shop.api-2" but not "Shop", "-shop" or
// "shop..api". The others find a reference inside a longer text. For "${bound:db:host|default:x}",
// bound gives the groups "db", "host" and "x"; its first group needs at least two characters, and
// a default needs at least one.
Vocabulary::Vocabulary()
    : name(Regex::MustCompile(R"re(^[a-z0-9][a-z0-9-]*(\.[a-z0-9][a-z0-9-]*)*$)re")),
      memberRest(Regex::MustCompile(R"re(^[a-z0-9][a-z0-9-]*$)re")),
      stateName(Regex::MustCompile(R"re(^[a-z0-9][a-z0-9-]*$)re")),
      shareTarget(Regex::MustCompile(R"re(^(seat:)?[a-z0-9][a-z0-9-]*$)re")),
      unknownFieldText(Regex::MustCompile(R"re(^json: unknown field "([^"]*)"$)re")),
      accessRef(Regex::MustCompile(R"re(\$\{access:([a-z0-9][a-z0-9-]*)\})re")),
      configRef(Regex::MustCompile(R"re(\$\{config:([a-z0-9][a-z0-9_.-]*)\})re")),
      settingRef(Regex::MustCompile(R"re(\$\{setting:([a-z0-9][a-z0-9_.-]*)\})re")),
      takesConfigKey(Regex::MustCompile(R"re("takes-config"(\s*):)re")),
      takesSettingsKey(Regex::MustCompile(R"re("takes-settings"(\s*):)re")),
      bound(Regex::MustCompile(
          R"re(\$\{bound:([a-z0-9][a-z0-9.-]*[a-z0-9]):([a-z0-9][a-z0-9_-]*)(?:\|default:([^}\n]+))?\})re")),
      engineGeneric{{"database", "postgres-database, mssql-database, mariadb-database"},
                    {"db", "postgres-database, mssql-database, mariadb-database"},
                    {"sql", "postgres-database, mssql-database, mariadb-database"},
                    {"sql-database", "postgres-database, mssql-database, mariadb-database"}},
      renamed{{"needs", "own-secrets"}},
      accountFacts{"puid", "pgid"},
      vorlWords{"ports", "expose", "reach", "endpoints", "places", "accesses", "networks"},
      operatorsOwn{"domain",    "host",       "hostname",   "servername", "fqdn",      "zone",        "realm",
                   "tenant",    "site",       "timezone",   "issuer",     "url",       "uri",         "webhook",
                   "origin",    "dsn",        "ip",         "ipv4",       "ipv6",      "email",       "mail",
                   "phone",     "address",    "identity",   "login",      "user",      "username",    "account",
                   "owner",     "uid",        "gid",        "puid",       "pgid",      "password",    "pass",
                   "passwd",    "passphrase", "secret",     "token",      "key",       "apikey",      "bearer",
                   "cert",      "certificate", "credential", "nameserver", "gateway",  "subnet",      "sender",
                   "recipient", "contact",    "trusted",    "whitelist",  "peer",      "bind",        "listen",
                   "upstream",  "proxy",      "admin",      "mac"},
      operatorsCompounds{"client-id", "site-name",   "server-name", "public-name", "smtp-relay", "host-name",
                         "user-name", "domain-name", "dns-server",  "allow-from",  "deny-from",  "allow-list"},
      aboutAnAmount{"max", "min", "num", "count", "show", "hide", "enable", "disable"},
      vorlMadeIDs{"composed-jails", "filtering", "certificate", "certificate-authority", "bus-users"},
      // The third and sixth prefixes are the grant id of an empty provision
      // and consumer with its trailing "-" cut off, and the access id of an
      // empty path; they are filled in below.
      vorlMadePrefixes{"needs-", "secret-", "", "bound-", "received-", ""},
      defaultIdentityBound{20, "a backend that has not said its limit (the tightest known, an S3 access key's)"} {
  // The indexes count from 0, so a prefix added or moved in the initialiser list above shifts the
  // entries that these two lines fill.
  vorlMadePrefixes[2] = "grant-";
  vorlMadePrefixes[5] = "access-";
  // The seats come last: their verbs quote the tables above.
  seats = builtinSeats(*this);
}

const Vocabulary& vocabulary() {
  // The language builds a local static once, even when several threads make the first call
  // together; the later ones wait for it to finish.
  static const Vocabulary tables;
  return tables;
}

const IdentityBound& DefaultIdentityBound() { return vocabulary().defaultIdentityBound; }

}  // namespace vorl::sdk::catalogue
