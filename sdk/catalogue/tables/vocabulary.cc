/*
 * Fills one table of fixed names, patterns, word lists and explanatory texts, and hands it out by
 * reference. vocabulary() builds it on its first call and returns the same object from then on.
 * The constructor makes the placeholder rows from patterns already compiled, and the pattern over
 * known namespaces from those rows, so each stage needs the one before it finished. The helpers
 * work from their arguments and do not call vocabulary(), whose object is still being built while
 * they run.
 */
#include "sdk/catalogue/tables/vocabulary.h"

#include <string>

namespace vorl::sdk::catalogue {

namespace {

Regex compile(std::string_view pattern) { return Regex::MustCompile(pattern); }

// Builds ^side(?::side)?$ so that both halves follow the one rule in ownerSide. That part is
// spliced in without a group around it: an alternation in it must be grouped already, or ^ and $
// would each bind to one branch and partial owners would match.
Regex ownerPattern() {
  std::string p = "^";
  p += Vocabulary::ownerSide;
  p += "(?::";
  p += Vocabulary::ownerSide;
  p += ")?$";
  return compile(p);
}

// Makes one row: a namespace, the shapes its placeholders take, the fields they may stand in for
// each resource type, and a sentence saying why other fields are refused, empty for rows that give
// none. The arguments come by value so that the lists built at each call can be moved into the
// row.
filler fill(std::string ns, std::vector<Regex> patterns, TextsMap fields, std::string why = {}) {
  return filler{std::move(ns), std::move(patterns), std::move(fields), std::move(why)};
}

// The rows of the placeholder namespaces, made once the patterns exist.
std::vector<filler> makeFillers(const Vocabulary& v) {
  // Field lists shared by several rows. In the maps below the key is a resource type, with "*"
  // where a row names no particular type.
  const Texts anyPlace = {"path", "content", "volumes", "env", "env-file"};
  const TextsMap content = {{"*", {"content"}}};
  const TextsMap fileContent = {{"file", {"content"}}};
  const TextsMap spliced = {{"file", {"content"}}, {"container", {"env"}}, {"process", {"env"}}};
  // v is still under construction here: members declared before fillers are ready, those declared
  // after it are not, so a new row may use a pattern only if the class declares it earlier.
  // Calling vocabulary() instead of using v would re-enter the initialisation of its static, which
  // is undefined.
  std::vector<filler> rows;
  rows.reserve(15);
  // The field differs by type: a file takes a setting in its content, a service in its unit, a
  // directory in its owner and a container in its groups. A container's env is not among them.
  rows.push_back(
      fill("setting", {v.settingRef},
           {{"file", {"content"}}, {"service", {"unit"}}, {"directory", {"owner"}}, {"container", {"groups"}}}));
  // This row and the next share the widest field list. Their ids are lower-case letters, digits
  // and dashes, so ${dir:conf}/front.conf holds a match and ${dir:Conf} does not.
  rows.push_back(fill("dir", {v.dirRef}, {{"*", anyPlace}}));
  rows.push_back(fill("access", {v.accessRef}, {{"*", anyPlace}}));
  // The one row with a reason of its own, which also tells the author where the value has to go
  // instead.
  rows.push_back(fill("secret", {v.placeholder}, fileContent,
                      "a secret is never filled into an environment variable or any other field: put it in a file the "
                      "module declares and mount that (dalme/hq ADR 0086)"));
  // A default may follow a bar: ${bound:mail:host|default:none} captures mail, host and none. The
  // first part needs at least two characters, because its pattern fixes both the first and the
  // last.
  rows.push_back(fill("bound", {v.bound}, fileContent));
  // The port is written as digits, so ${port:8443} matches and ${port:web} does not.
  rows.push_back(fill("port", {v.ofPort}, spliced));
  // Two shapes share this namespace: ${seat:door:8080} captures the name and the number, and
  // ${seat:door:reach} captures the name alone. The first wants digits after the second colon, so
  // no placeholder fits both.
  rows.push_back(fill("seat", {v.ofSeat, v.ofSeatReach}, spliced));
  rows.push_back(fill("machine", {v.ofMachine}, {{"*", {"path", "owner", "content", "name", "user", "root", "home"}}}));
  // This row and the four after it are tied to content but to no type, and their patterns take
  // whatever stands before the closing brace, even nothing: ${environment:} matches. A match
  // therefore says nothing about whether the name inside is a good one.
  rows.push_back(fill("environment", {v.ofEnvironment}, content));
  rows.push_back(fill("shell", {v.ofShell}, content));
  rows.push_back(fill("contribution", {v.ofContribution}, content));
  rows.push_back(fill("backup", {v.ofBackup}, content));
  rows.push_back(fill("collected", {v.ofCollected}, content));
  rows.push_back(fill("consumers", {v.ofConsumers}, fileContent));
  // The map is empty, so no type and no field is listed for it. The pattern takes one word or two,
  // as in ${consumer:as} and ${consumer:as:dns}.
  rows.push_back(fill("consumer", {v.consumerFact}, {}));
  return rows;
}

// Finds text that looks meant for one of the namespaces, well formed or not, so it is looser than
// the rows' own patterns: case is ignored and the closing brace may be missing. It matches
// ${DIR:Conf} and an unclosed ${dir:conf, which dirRef does not.
Regex knownNamespacePattern(const std::vector<filler>& fillers) {
  std::string p = R"re((?im)\$\{(?:)re";
  for (size_t i = 0; i < fillers.size(); ++i) {
    if (i > 0) p += '|';
    // Names go in unescaped and joined by bars, giving setting|dir|access and so on, so a
    // namespace name must hold no character that is special in a pattern.
    p += fillers[i].namespaceName;
  }
  // Three things may follow the colon: text running to a brace or the line's end, an immediate
  // brace as in ${dir:}, or the line's end itself. The text may not begin with -, =, + or ?, which
  // leaves shell expansions such as ${port:-80} alone.
  p += R"re():(?:[^-=+?}\n][^}\n]*\}?|\}|$))re";
  return compile(p);
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here, so
// fillers must be declared after the patterns it copies and before ofKnownNamespace. Patterns
// between ^ and $ judge a whole text; those without find a part of a longer one. Some carry their
// own length limits: accountName allows one character and up to 30 more, so 31 at most, and
// sha256Hex wants exactly 64. name accepts web.front but neither Front nor a..b. classRank rises
// from none at 0 to irreplaceable at 4, so classes can be compared as numbers.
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
      operatorsOwn{"domain",    "host",        "hostname",   "servername", "fqdn",    "zone",     "realm",
                   "tenant",    "site",        "timezone",   "issuer",     "url",     "uri",      "webhook",
                   "origin",    "dsn",         "ip",         "ipv4",       "ipv6",    "email",    "mail",
                   "phone",     "address",     "identity",   "login",      "user",    "username", "account",
                   "owner",     "uid",         "gid",        "puid",       "pgid",    "password", "pass",
                   "passwd",    "passphrase",  "secret",     "token",      "key",     "apikey",   "bearer",
                   "cert",      "certificate", "credential", "nameserver", "gateway", "subnet",   "sender",
                   "recipient", "contact",     "trusted",    "whitelist",  "peer",    "bind",     "listen",
                   "upstream",  "proxy",       "admin",      "mac"},
      operatorsCompounds{"client-id", "site-name",   "server-name", "public-name", "smtp-relay", "host-name",
                         "user-name", "domain-name", "dns-server",  "allow-from",  "deny-from",  "allow-list"},
      aboutAnAmount{"max", "min", "num", "count", "show", "hide", "enable", "disable"},
      vorlMadeIDs{"composed-jails", "filtering", "certificate", "certificate-authority", "bus-users"},
      // The third and sixth prefixes are the grant id of an empty provision
      // and consumer with its trailing "-" cut off, and the access id of an
      // empty path; they are filled in below.
      vorlMadePrefixes{"needs-", "secret-", "", "bound-", "received-", ""},
      defaultIdentityBound{20, "a backend that has not said its limit (the tightest known, an S3 access key's)"},
      toolName(compile(R"re(^[a-z0-9][a-z0-9_-]*$)re")),
      waitToken(compile(R"re(^[a-z0-9][a-z0-9_-]*$)re")),
      eventName(compile(R"re(^[a-z0-9][a-z0-9-]*$)re")),
      stateKeyName(compile(R"re(^[a-z0-9][a-z0-9-]*$)re")),
      capabilityName(compile(R"re(^[a-z0-9][a-z0-9-]*$)re")),
      dataID(compile(R"re(^[a-z0-9][a-z0-9-]*$)re")),
      itemName(compile(R"re(^[a-z0-9][a-z0-9-]*$)re")),
      collectionName(compile(R"re(^[a-z0-9][a-z0-9-]*(:[a-z0-9][a-z0-9-]*)*$)re")),
      endpointName(compile(R"re(^[a-z][a-z0-9-]*$)re")),
      attributeKey(compile(R"re(^[a-z][a-z0-9-]*$)re")),
      attributeValue(compile(R"re(^[a-z0-9][a-z0-9_.-]*$)re")),
      variableName(compile(R"re(^[A-Za-z_][A-Za-z0-9_]*$)re")),
      accountName(compile(R"re(^[a-z_][a-z0-9_-]{0,30}$)re")),
      sha256Hex(compile(R"re(^[0-9a-f]{64}$)re")),
      ownerShape(compile(R"re(^[0-9]+:[0-9]+$)re")),
      unitInstance(compile(R"re(^[A-Za-z0-9:_.-]+@\$\{setting:[a-z0-9][a-z0-9_.-]*\}\.[a-z]+$)re")),
      groupSide(compile(R"re(^(?:\$\{setting:[a-z0-9][a-z0-9_.-]*\}|[0-9]+)$)re")),
      ownerWithSetting(ownerPattern()),
      dirRef(compile(R"re(\$\{dir:([a-z0-9][a-z0-9-]*)\})re")),
      placeholder(compile(R"re(\$\{secret:([a-z0-9][a-z0-9-]*)\})re")),
      ofPort(compile(R"re(\$\{port:([0-9]+)\})re")),
      ofSeat(compile(R"re(\$\{seat:([a-z0-9][a-z0-9-]*):([0-9]+)\})re")),
      ofSeatReach(compile(R"re(\$\{seat:([a-z0-9][a-z0-9-]*):reach\})re")),
      ofMachine(compile(R"re(\$\{machine:([a-z0-9][a-z0-9_-]*)\})re")),
      ofEnvironment(compile(R"re(\$\{environment:([^}]*)\})re")),
      ofShell(compile(R"re(\$\{shell:([^}]*)\})re")),
      ofContribution(compile(R"re(\$\{contribution:([^}]*)\})re")),
      ofBackup(compile(R"re(\$\{backup:([^}]*)\})re")),
      ofCollected(compile(R"re(\$\{collected:([^}]*)\})re")),
      ofConsumers(compile(R"re(\$\{consumers:([^}]*)\})re")),
      consumerFact(compile(R"re(\$\{consumer:([a-z][a-z0-9-]*)(?::([a-z][a-z0-9-]*))?\})re")),
      dataPathRef(compile(R"re(^\$\{(dir|access):([a-z0-9][a-z0-9-]*)\}(/[^\s$]*)?$)re")),
      templatePlaceholder(compile(R"re(\$\{([a-z][a-z-]*):([^}\s$]+)\})re")),
      promptPlaceholder(compile(R"re(\{[^{}]*\})re")),
      namespaceShaped(compile(R"re(\$\{[a-z][a-z0-9_-]*:[A-Za-z0-9][^\s{}$]*\})re")),
      fillers(makeFillers(*this)),
      ofKnownNamespace(knownNamespacePattern(fillers)),
      RetiredSeats{
          {"node-build-agent",
           "node-build-go, node-build-node and node-build-image, held by the build modules (dalme/hq ADR 0525 "
           "§10)"},
          {"vorl-build-machine",
           "node-build-go, node-build-node and node-build-image, held by the build modules (dalme/hq ADR 0190, "
           "ADR 0525 §10)"}},
      KindedBenches{"channel", "intake"},
      appliedThrough{{"service", "node-service-manager"},
                     {"package", "node-package-manager"},
                     {"container", "node-container-runtime"}},
      foundationModules{"vorl-host", "vorl-wireguard"},
      RemovedDeliveryVerbs{
          {"times", "the delivery view (zib-delivery): each machine's want and have, and since when"},
          {"what-if", "the merge check's composition, which composes every machine a change touches"},
          {"release",
           "the assigner's asks (hold, restore, backup, record), answered on the phone or in the delivery view"},
          {"stop",
           "a bad fingerprint is held and its canary set back by the assigner (ADR 0429 §6, ADR 0539 clause 18)"},
          {"retire-history", "nothing to retire: the gate keeps no delivery after its merge"}},
      classRank{{"none", 0}, {"cache", 1}, {"rebuildable", 2}, {"valuable", 3}, {"irreplaceable", 4}},
      healthAddressKeys{"port", "address", "host", "url", "ip"},
      facilitiesOf{{"container-runtime", {"/var/run/docker.sock", "/run/docker.sock"}},
                   {"virtualisation", {"/var/lib/incus/unix.socket"}}},
      ProvisionerEvents{"provisioner.failing", "provisioner.recovered", "provisioner.retirement"},
      reaches{"machine", "internal", "public", "both", "local-network"},
      sessionFiles{"xinitrc", "xresources"},
      powerMoments{"after-boot", "before-sleep", "after-wake", "before-shutdown", "on-mains", "on-battery"},
      knownShells{"zsh", "bash", "fish"},
      knownSlots{"first", "normal", "last"},
      oldCollectionNamespaces{"shell", "environment", "contribution"},
      consumerFacts{"as"},
      consumerAlphabets{"dns"},
      ownNameFacts{"name", "internal-name"},
      systems{"alpine", "android", "arch"},
      reservedSuffixes{".internal",  ".local", ".lan",     ".home",    ".corp",     ".localhost",
                       ".home.arpa", ".test",  ".invalid", ".example", ".intranet", ".private"},
      ReservedStreamPrefixes{"SEAT_", "LOG_", "KV_", "OBJ_", "DEAD_"},
      VorlStreamNames{"CONTROL",      "NODES",        "ASSIGNMENTS",  "EVENTS",      "DEAD_LETTER_NOTICES",
                      "DEAD_LETTERS", "PROV_APPLIED", "CHECKS_READY", "CHECKS_OTHER"},
      KnownCapabilities{"battery",
                        "container-groups",
                        "container-runtime",
                        "file-references",
                        "firewall",
                        "graphical-session",
                        "overlay",
                        "package-manager",
                        "power-meter",
                        "privileged",
                        "seat",
                        "service-manager",
                        "uplink-dhcpcd",
                        "uplink-networkmanager",
                        "uplink-systemd-networkd",
                        "user-namespaces",
                        "virtualisation"},
      systemTrees{"/etc",
                  "/usr",
                  "/boot",
                  "/root",
                  "/run",
                  "/var/run",
                  "/var/lock",
                  "/proc",
                  "/sys",
                  "/dev",
                  "/bin",
                  "/sbin",
                  "/lib",
                  "/lib32",
                  "/lib64",
                  "/var/lib/vorl",
                  "/var/lib/vorl-host",
                  "/var/spool",
                  "/var/lib/docker",
                  "/var/lib/containers",
                  "/var/lib/containerd",
                  "/opt"},
      systemRoots{"/",    "/var",   "/var/lib", "/var/cache", "/var/log", "/var/tmp", "/home",
                  "/mnt", "/media", "/srv",     "/tmp",       "/storage", "/data",    "/services"},
      protectedRoots{"/",
                     "/bin",
                     "/boot",
                     "/dev",
                     "/etc",
                     "/home",
                     "/lib",
                     "/lib32",
                     "/lib64",
                     "/media",
                     "/mnt",
                     "/opt",
                     "/proc",
                     "/root",
                     "/run",
                     "/sbin",
                     "/srv",
                     "/sys",
                     "/tmp",
                     "/usr",
                     "/usr/bin",
                     "/usr/lib",
                     "/usr/lib64",
                     "/usr/local",
                     "/usr/local/bin",
                     "/usr/local/lib",
                     "/usr/local/sbin",
                     "/usr/sbin",
                     "/usr/share",
                     "/var",
                     "/var/cache",
                     "/var/lib",
                     "/var/lib/vorl",
                     "/var/log",
                     "/var/run",
                     "/var/tmp",
                     "/var/spool"},
      forbiddenBelow{"/proc",
                     "/sys",
                     "/dev",
                     "/boot",
                     "/root",
                     "/var/spool",
                     "/opt",
                     "/var/lib/docker",
                     "/var/lib/containers",
                     "/var/lib/containerd"},
      engineTrees{"/var/lib/vorl-host", "/usr/lib/zib-vorl-host"},
      bundleEnvWords{"VORL_TOOL_MODULES", "VORL_BROKER_FILE",   "VORL_OPERATOR_ACCOUNT", "VORL_OPERATOR_HOME",
                     "VORL_TOOL_ENV",     "VORL_AGENT_ACCOUNT", "VORL_AGENT_HOME"},
      barShows{{"battery", {{"device", {"text", false}}}},
               {"command", {{"command", {"text", true}}, {"interval", {"seconds", true}}}},
               {"state", {{"state", {"text", true}}, {"key", {"text", false}}}}},
      RemovedControllerVerbs{
          {"plans",
           "the delivery view (zib-delivery): each machine's want and have, read from the assigner's wants and the "
           "node-engine's haves"},
          {"plan",
           "the node's compositions: vorl-controller_composed holds each module's digest and judgement per node, and "
           "vorl-hand-compose prints one module's composition for one node"},
          {"push",
           "a want: the assigner writes want.<node>.<module> by its rules, and by hand the operator's credential "
           "writes "
           "it, naming a kept composition (ADR 0539 clause 10)"},
          {"deliver", "nothing to start: a merged change reaches each machine by its want"},
          {"delivery-stop",
           "a bad fingerprint is held and its canary set back by the assigner (ADR 0429 §6, ADR 0539 clause 18)"},
          {"delivery-backups-again",
           "the assigner's backup ask, answered on the phone or in the delivery view (ADR 0539 clause 16)"},
          {"delivery-walks", "the delivery view (zib-delivery) and the wants, haves and compositions on the bus"},
          {"delivery-order",
           "no order to keep: each module reaches its machines by its own want, its providers first by rule 5"}} {
  // The indexes count from zero and are tied to the list in the initialiser: after these two lines
  // it reads needs-, secret-, grant-, bound-, received-, access-. An entry inserted or moved there
  // calls for new indexes here, or a finished prefix would be overwritten.
  vorlMadePrefixes[2] = "grant-";
  vorlMadePrefixes[5] = "access-";
}

const Vocabulary& vocabulary() {
  // A local static is built by the first caller, and other threads that arrive meanwhile wait for
  // it. The object is const and lasts until the program's statics are destroyed, so callers may
  // keep references into it.
  static const Vocabulary tables;
  return tables;
}

// Refers into the shared table, so nothing is copied, and a first call here builds the whole of
// it. The bound is 20, for a backend that states no limit.
const IdentityBound& DefaultIdentityBound() { return vocabulary().defaultIdentityBound; }

}  // namespace vorl::sdk::catalogue
