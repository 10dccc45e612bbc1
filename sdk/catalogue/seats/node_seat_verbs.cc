// The verbs of the node-scope seats: what each machine's holders answer.
#include <string>
#include <utility>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/seats/seat_verbs.h"

namespace vorl::sdk::catalogue {

namespace {

// A row of a table whose inputs are set by a rule of the table.
struct Row {
  // Compared with "failed" in the loop of serviceManagerVerbs, which gives that row other
  // treatment.
  std::string_view name;
  std::string_view description;
  // The verb's own inputs. The scope is missing from most rows because the loop adds it.
  Properties properties;
  // The commands the verb takes the place of, handed on to servedVerb unchanged.
  Texts replaces;
  // Left out in most rows, which makes the verb a plain one; the failed row sets it to true.
  bool optional = false;
};

// Shared by the rows that act on one unit, so the input is described in the same words in each.
constexpr char kUnit[] = "the unit's name, as the service manager knows it";
// The default is stated in words only. Nothing in this table fills the scope in when a caller
// leaves it out.
constexpr char kScope[] = R"("system" (the default) or "user": the operator account's own manager)";
constexpr char kShareName[] = "the share or source, by its name";
// Describes the confirm input of the two adopt verbs, where it is also listed as a switch. Leaving
// it out gives a dry run.
constexpr char kDryRun[] = R"("true": change it (needs why); anything else is a dry run)";
constexpr char kRecord[] = "why, for the record";

// Has to stay the same, letter for letter, as the sentence in the stat description of readsVerbs.
// readAsOperator looks for it as fixed text, and a difference would leave both accounts named in
// one description.
constexpr std::string_view kHolderReads =
    "Read as the holder's own account, which holds no secret: a component it may not reach says so.";
// A fragment without a capital or a full stop, because readAsOperator puts "Read" before it and
// the stop after it.
constexpr std::string_view kOperatorReads =
    "as the node's operator account, through sudo -n where its rights do not reach; a place a secret is kept, or a "
    "known credential file, is refused by name";
// Continues the words "Refuses a path a module owns" that changesFiles puts before it, so it
// starts in lower case and brings its own full stop.
constexpr std::string_view kRefusesOwned =
    "unless override names a reason; done as the node's operator account, through sudo -n where its rights do not "
    "reach.";

// The description a read verb of node-files has: the holder's account
// sentence gone, the operator account's said.
std::string readAsOperator(std::string_view description) {
  // Works on a copy, so the result does not depend on the text passed in, which the caller then
  // overwrites with it.
  std::string out(description);
  // Among the read verbs stat alone carries the sentence. For the others nothing is found and
  // nothing is cut, and they just gain the new sentence at the end.
  if (size_t at = out.find(kHolderReads); at != std::string::npos) out.erase(at, kHolderReads.size());
  // The text added next brings its own leading space, so blanks at the end have to go first.
  out = std::string(platform::fmt::TrimSpace(out));
  out += " Read ";
  out += kOperatorReads;
  out += ".";
  return out;
}

// A verb of node-files that changes a file: it needs a reason and takes an
// override, and says so. Of its optional properties only those that answer
// "true" are switches; a mode, a group or a reason is free text.
Verb changesFiles(std::string_view name, std::string_view description, Properties properties, Texts required,
                  Texts optional, Texts replaces) {
  // emplace does not replace an entry that is there, so a caller that described reason itself
  // would keep its own words. None of the callers here does.
  properties.emplace("reason", "why the file is changed, for the audit trail");
  properties.emplace("override", "a reason, to change a path a module owns anyway (optional)");
  // Goes behind the verb's own required inputs, so write asks for path, content and reason in that
  // order.
  required.push_back("reason");
  optional.push_back("override");
  // Picks the switches by how their description begins. For chown the optional names are group,
  // recursive and override, and only recursive starts with "true" in quotes, so the switches are
  // just that one. Write has mode and override, which gives none.
  Texts switches;
  for (const std::string& o : optional) {
    // The quotes are part of the prefix. Rewording a description so that it no longer starts this
    // way turns the switch into free text without any error. A name that has no property is passed
    // over.
    if (auto p = properties.find(o); p != properties.end() && p->second.starts_with(R"("true")")) {
      switches.push_back(o);
    }
  }
  // The refusal is added here once, so the descriptions handed in should not mention owned paths
  // or the override themselves.
  std::string said(description);
  said += " Refuses a path a module owns ";
  said += kRefusesOwned;
  // The optional names that are not switches are not passed on; they stay known through their
  // entry in properties.
  return servedVerb(name, said, schema(properties, required, switches), std::move(replaces));
}

}  // namespace

// The three verbs divide the hosts file by owner: entries shows the lines of all owners, while add
// and remove keep to the operator's lines.
std::vector<Verb> hostnameVerbs() {
  // In these tables the first list given to schema holds the inputs, the second the required names
  // and the third, where there is one, the switches. The list after schema is what the verb
  // replaces.
  return {
      servedVerb(
          "entries",
          "Every line of this machine's /etc/hosts, each marked whose it is: the operator's, or the block of the "
          "module or tool that writes it.",
          schema({}), {"cat /etc/hosts", "getent hosts"}),
      servedVerb("add",
                 "Add one address and its names to the operator's lines of this machine's /etc/hosts — a name for this "
                 "machine's own programs, not the vorl's.",
                 schema({{"address", "the IPv4 or IPv6 address"}, {"names", "the names for it, separated by spaces"}},
                        {"address", "names"}),
                 {"edit /etc/hosts", "HOSTALIASES"}),
      servedVerb("remove",
                 "Remove one name, or every line of one address, from the operator's lines of this machine's "
                 "/etc/hosts. A line a module writes is refused, naming the module.",
                 schema({{"name", "a host name, or an address to remove every line of"}}, {"name"}),
                 {"sed -i /etc/hosts"}),
  };
}

// The jail is required for ban alone. Elsewhere leaving it out widens the call, and for unban that
// means the address is let go from every jail.
std::vector<Verb> intrusionPreventionVerbs() {
  // Each description has to say what an absent jail means, since the schema merely leaves the name
  // out of the required list.
  return {
      servedVerb("status",
                 "Every jail on this machine with how many it is watching and holding now, and the totals since the "
                 "jail started; one jail's detail when named.",
                 schema({{"jail", "one jail (optional)"}}), {"fail2ban-client status"}),
      servedVerb("banned",
                 "Every address banned on this machine right now, with the jail that holds it and when the ban ends.",
                 schema({{"jail", "one jail (optional)"}}), {"fail2ban-client banned"}),
      servedVerb("ban",
                 "Ban one address in one jail now, for the jail's ban time — an operator's act on the live ban list, "
                 "which the vorl never writes itself.",
                 schema({{"ip", "the address"}, {"jail", "the jail to hold it"}}, {"ip", "jail"}),
                 {"fail2ban-client set banip"}),
      servedVerb("unban", "Let one address go, from one jail or from every jail when none is named.",
                 schema({{"ip", "the address"}, {"jail", "one jail (optional)"}}, {"ip"}),
                 {"fail2ban-client unban", "fail2ban-client set unbanip"}),
  };
}

// Reading, loading and removing are kept apart: reload takes no input because it concerns the
// vorl's own filter, and remove takes one rule set by name.
std::vector<Verb> packetFilterVerbs() {
  // A chain is described as belonging to the named table, but both are optional to the schema, so
  // it does not refuse a chain given without its table.
  return {
      servedVerb("rules",
                 "The packet filter as this machine enforces it now: the nftables ruleset and, where the tool exists, "
                 "the legacy filter's listings. Narrowed to one table or chain when asked.",
                 schema({{"table", "one nftables table, as `family name` (optional)"},
                         {"chain", "one chain of that table (optional)"}}),
                 {"nft list ruleset", "iptables -L", "iptables-save"}),
      servedVerb("reload",
                 "Load the vorl's own filter again from the file the vorl writes, and answer with the vorl's table as "
                 "loaded.",
                 schema({}), {"nft -f"}),
      servedVerb("remove",
                 "Remove one rule set the vorl did not write, named exactly as the host reports it (dalme/hq ADR "
                 "0168) — `chain X (iptables-legacy)` or `table ip6 filter, chain DOCKER-USER`. Refuses the vorl's "
                 "tables, the runtime's own chains, a built-in chain and an active found firewall's chains. An "
                 "operator's act, by name, never a flush.",
                 schema({{"where", "the rule set, as `node show` lists it"}}, {"where"}),
                 {"nft delete", "iptables -X"}),
  };
}

// The module is optional for the first two verbs, where leaving it out means all modules, and
// required for restore, which works on one module's data.
std::vector<Verb> backupVerbs() {
  // Snapshot and path have a meaning when left out, the newest point and all directories, so they
  // are not in the required list. The points to choose from come from backed-up.
  return {
      servedVerb("backed-up",
                 "What this machine backs up: each module, what it declared, its last good night, how many restore "
                 "points are kept and the repository's size.",
                 schema({{"module", "one module (optional)"}}), {"restic snapshots"}),
      servedVerb("now",
                 "Take a backup now, of one module or of every module on this machine — before a migration, a "
                 "retirement or anything else that could go wrong.",
                 schema({{"module", "one module (optional)"}}), {"restic backup"}),
      servedVerb("restore",
                 "Restore one module's data from a restore point BESIDE the live data, never over it: each directory "
                 "as <path>.restored-<date>. Swapping it in is a person's act. Lists the restore points when none is "
                 "named.",
                 schema({{"module", "the module"},
                         {"snapshot", "the restore point (from `backed-up`; the newest when omitted)"},
                         {"path", "one of the module's directories (all of them when omitted)"}},
                        {"module"}),
                 {"restic restore"}),
  };
}

// Holds the verbs as rows and turns them into verbs in one loop, so that the scope and the
// required names follow one rule instead of being repeated in each row.
std::vector<Verb> serviceManagerVerbs() {
  // The whole input of a row that needs a unit and nothing more; rows with further inputs list the
  // unit themselves through kUnit.
  const Properties unit = {{"unit", kUnit}};
  // The rows' order is the order of the verbs returned. A new row has to name its inputs unit and
  // why if they are to be required, since the loop goes by those two names.
  const std::vector<Row> rows = {
      {"units",
       "The units the service manager knows in a scope, each with its load, active and sub state; narrowed "
       "to a pattern when asked.",
       {{"pattern", "a glob the unit's name must match (optional)"}},
       {"systemctl list-units"}},
      {"status",
       "One unit as the service manager sees it now: its states, whether it starts at boot, its main "
       "process, and whether the vorl declares it.",
       unit,
       {"systemctl status", "systemctl is-active"}},
      {"start",
       "Start one unit. For a unit the vorl declares, the answer says the host will restore what its "
       "declaration says at the next apply.",
       unit,
       {"systemctl start"}},
      {"stop",
       "Stop one unit; for a vorl-declared unit the answer says the host will restore its declared state.",
       unit,
       {"systemctl stop"}},
      {"restart", "Restart one unit.", unit, {"systemctl restart"}},
      {"enable", "Make one unit start at boot (or at the account's login, in user scope).", unit, {"systemctl enable"}},
      {"disable", "Stop one unit starting at boot (or at login, in user scope).", unit, {"systemctl disable"}},
      {"journal",
       "The last lines of one unit's journal (at most 2000), in a time window and narrowed to a priority "
       "and to lines holding a text when asked. A secret the unit printed is shown as [redacted: <what it "
       "was>].",
       {{"unit", kUnit},
        {"lines", "how many lines from the end of what matches (default 100, at most 2000)"},
        {"since",
         "the window's start: an RFC 3339 time (2026-10-07T09:30:00Z) or relative to now (-30min, -2h, "
         "yesterday) (optional)"},
        {"until", "the window's end, in the same forms (optional; now when absent)"},
        {"match", "only the lines holding this text, as written — a fixed string, not a pattern (optional)"},
        {"priority",
         "only entries this severe or more: 0-7 or emerg, alert, crit, err, warning, notice, info, debug "
         "(optional)"}},
       {"journalctl"}},
      {"failed",
       "Every failed unit on this machine, in the system manager and in the operator account's; a manager "
       "that does not answer is reported with its error, never as nothing failed.",
       {{"scope", R"("system" or "user": only that manager (both when absent))"}},
       {"systemctl --failed"},
       true},
      {"reset-failed",
       "Clear one unit's failed record in its manager — its failed state and its start-limit count — "
       "and answer its state after. It removes no file and starts nothing.",
       unit,
       {"systemctl reset-failed"}},
      {"wanted-by",
       "What wants, requires or triggers one unit, read-only: the manager's reverse dependencies "
       "(WantedBy, RequiredBy, UpheldBy, BoundBy, TriggeredBy and the rest) and every enable link naming "
       "it in the scope's configuration directories (*.wants, *.requires, *.upholds), each with where it "
       "points and whether it dangles — the account's own directory included in user scope.",
       unit,
       {"systemctl list-dependencies --reverse", "systemctl show -p WantedBy", "ls ~/.config/systemd/user/*.wants"}},
      {"unlink-dangling",
       "Remove the dangling enable links named for one unit — links in a *.wants, *.requires or "
       "*.upholds directory of the account's or the machine's own configuration whose target does "
       "not exist, which `disable` leaves once the unit's file is gone — on the person's word: "
       "`why` is required. Each is recorded (its path, its target, the reason) before it is "
       "removed, and the manager reloaded; a link whose target exists, or one a package, a "
       "generator or the runtime placed, is left and said.",
       {{"unit", kUnit}, {"why", "the person's reason for removing the links, kept in the record"}},
       {"rm ~/.config/systemd/user/*.wants/<unit>", "unlink /etc/systemd/system/*.wants/<unit>"}},
  };
  // Filled in row order, one verb for each row.
  std::vector<Verb> v;
  v.reserve(rows.size());
  for (const Row& row : rows) {
    // This row brings its own scope text, under which an absent scope means both managers and not
    // the system's. Its inputs are passed on as they stand, with none required.
    if (row.name == "failed") {
      v.push_back(servedVerb(row.name, row.description, schema(row.properties), row.replaces, row.optional));
      continue;
    }
    // Every other verb is asked in a scope, the system's by default.
    Properties properties = {{"scope", kScope}};
    // Starts empty for each row, so units, which has just a pattern, ends with nothing required.
    Texts required;
    // For unlink-dangling this gives the inputs scope, unit and why, and the required list unit,
    // why. For journal it adds the window, the match and the priority but requires the unit alone.
    for (const auto& [name, description] : row.properties) {
      // Overwrites where emplace would not, so a row that described scope itself would win over
      // the default text.
      properties.insert_or_assign(name, description);
      // Put at the front, so the unit comes first among the required names whatever order the
      // properties are walked in.
      if (name == "unit") required.insert(required.begin(), name);
      // Put at the end, behind the unit. The match is on the exact name, so a reason under another
      // name would stay optional.
      if (name == "why") required.push_back(name);
    }
    // The scope is never added to the required list, which is what lets its default apply.
    v.push_back(servedVerb(row.name, row.description, schema(properties, required), row.replaces, row.optional));
  }
  return v;
}

// The limit of 25 seconds and the default of 20 appear in the description only; the schema made
// here does not enforce them.
std::vector<Verb> loginShellVerbs() {
  // The empty list says that the verb replaces no command. It has to be written out because the
  // optional mark comes after it.
  return {servedVerb("execute",
                     "Run one command on this machine as the operator account, in a non-interactive login shell in its "
                     "home; answers with what it printed and how it exited.",
                     schema({{"command", "the command line, as you would type it"},
                             {"timeout_seconds", "give up after this long, at most 25 (default 20)"}},
                            {"command"}),
                     {}, true)};
}

// Both verbs only report and take no input. Each is marked optional, so a holder may leave it out.
std::vector<Verb> uplinkVerbs() {
  // As with execute, the empty replaces list is there to reach the final argument.
  return {
      servedVerb("resolvers",
                 "The machine's resolver file as it is now: the resolvers, search domains and options it lists, "
                 "whether it is the file the vorl declares, and when it is not, who wrote it as far as the machine "
                 "shows — its header, a backup a VPN client left beside it, a link in its place, a known writer "
                 "running.",
                 schema({}), {}, true),
      servedVerb("links",
                 "Every network link on the machine: its state, its addresses, whether the default route leaves "
                 "through it, and the resolvers and search domains the network manager knows for it — a VPN's tunnel "
                 "included.",
                 schema({}), {}, true),
  };
}

// The verbs form a cycle around one link: route gives it servers and domains, routes shows the
// result, and unroute takes them away again.
std::vector<Verb> resolverVerbs() {
  // All three inputs of route are required because a call replaces what the link had before; there
  // is no way to add one domain to an earlier set. Several domains or servers go into one text,
  // separated by spaces or commas. Unroute needs the link alone, as a link holds one route.
  return {
      servedVerb("routes",
                 "What this machine's own resolver sends where: the vorl's resolvers, which answer every name not "
                 "routed elsewhere, and each link given servers of its own with the domains routed to them. Also the "
                 "resolver file's outside writes it kept, newest first: when, who wrote it as far as the file says, "
                 "whether a module took it, and when the resolver's own file was put back.",
                 schema({}), {"resolvectl status", "resolvectl dns", "resolvectl domain"}),
      servedVerb("route",
                 "Send these domains, and every name under them, to these servers over this link — and only them: the "
                 "link is never the machine's default route for names, and the vorl's own domain is refused. Replaces "
                 "whatever the link was given before. A link that goes away takes its route with it.",
                 schema({{"link", "the network link the servers are reached over, by name (a VPN's tunnel interface)"},
                         {"domains", "the domains to route there, separated by spaces or commas"},
                         {"servers", "the servers' addresses, separated by spaces or commas"}},
                        {"link", "domains", "servers"}),
                 {"resolvectl dns", "resolvectl domain", "resolvectl default-route"}),
      servedVerb("unroute",
                 "Take one link's route away: its domains go back to the vorl's resolvers. Nothing changes when the "
                 "link has none.",
                 schema({{"link", "the network link, by name"}}, {"link"}), {"resolvectl revert"}),
  };
}

// Exports, clients and test look at the server's state, reload has the kernel read the export
// files again, and adopt is the one that clears a setting made by hand.
std::vector<Verb> nfsServerVerbs() {
  // For adopt, confirm is a switch and why is not in the required list, so that a dry run can be
  // asked without a reason. The need for one when confirm is "true" is told in the description of
  // confirm, not in the schema. In test the address is optional and turns a question about the
  // share into one about a single client.
  return {
      servedVerb("exports",
                 "Every share this machine exports: its name, its path, read-write or read-only, the owner every "
                 "client is mapped to (uid and gid), each node it is exported to with that node's private address and "
                 "access (only the nodes the server grants it to and that ask for it), what is granted and not asked "
                 "for or asked for and not granted, and whether the kernel holds it now. Also the exports found that "
                 "are not the vorl's: a dataset's sharenfs property, a line in /etc/exports.",
                 schema({}), {"exportfs -v", "cat /etc/exports", "zfs get sharenfs"}),
      servedVerb("clients", "Which machines have mounted which share now, as the NFS server knows its clients.",
                 schema({}), {"ss -tn sport = :2049", "cat /proc/fs/nfsd/clients/*/info"}),
      servedVerb(
          "test",
          "Whether this machine exports one share for the vorl now, and whether its NFS service is up; with an "
          "address, also whether the share is exported to that address: a node's own private address, when the "
          "server grants it the share and the node asks for it. What a machine mounting the share asks before "
          "it mounts.",
          schema({{"share", "the share, by its name"},
                  {"address", "a node's private address, to ask whether the share is exported to it (optional)"}},
                 {"share"}),
          {"showmount -e"}),
      servedVerb("reload",
                 "Have the kernel read this machine's export files again now (exportfs -ra) and answer the shares as "
                 "it then holds them. The module's own process writes its export file; this is for after a change "
                 "made outside it. Changes no shared path.",
                 schema({}), {"exportfs -ra"}),
      servedVerb("adopt",
                 "Take over an export a person made by hand: clear a dataset's sharenfs property for a path the "
                 "vorl's own export now serves — only when that export is live. Without confirm, says what it would do "
                 "and changes nothing.",
                 schema({{"path", "the shared path whose hand-made export is taken over"},
                         {"confirm", kDryRun},
                         {"why", kRecord}},
                        {"path"}, {"confirm"}),
                 {"zfs set sharenfs=off"}),
  };
}

// Adopt follows the same pattern as in nfsServerVerbs: the path is required, confirm is a switch,
// and the reason is asked for in words.
std::vector<Verb> mountsVerbs() {
  // Shared by test, mount and unmount, which take one name and nothing else.
  const Properties name = {{"name", kShareName}};
  // Mount and unmount differ from adopt in what they leave behind: after unmount the automount is
  // still armed and the next access mounts the share again, while adopt comments out a line of
  // fstab.
  return {
      servedVerb("list",
                 "Every mount point on this machine: its fstab line, the vorl's mount and automount units for it, its "
                 "state (armed, mounted, absent, unreachable, failed) and since when, and which settings asked for "
                 "it. A password in a mount's options is never shown.",
                 schema({}), {"cat /etc/fstab", "findmnt", "systemctl list-units --type=mount"}),
      servedVerb("test",
                 "Whether one share's or occasional source's server answers from this machine now, without touching "
                 "its mount point.",
                 schema(name, {"name"}), {"showmount -e", "ping"}),
      servedVerb("mount", "Mount one share or occasional source now, rather than at its first access.",
                 schema(name, {"name"}), {"mount"}),
      servedVerb("unmount",
                 "Release one share or occasional source now; its automount stays armed, so the next access mounts it "
                 "again.",
                 schema(name, {"name"}), {"umount"}),
      servedVerb("adopt",
                 "Take over a mount a person wrote by hand: comment out the /etc/fstab line for a mount point the "
                 "vorl's own units now serve, keeping a copy of the file — only when the vorl's automount for it is "
                 "armed. Without confirm, says what it would do and changes nothing.",
                 schema({{"mountpoint", "the mount point whose fstab line is taken over"},
                         {"confirm", kDryRun},
                         {"why", kRecord}},
                        {"mountpoint"}, {"confirm"}),
                 {"sed -i /etc/fstab"}),
  };
}

// Describes reading as done by the holder's own account. filesVerbs takes these same verbs and
// rewords them, so a change to a name, an input or a limit here shows up in both places.
std::vector<Verb> readsVerbs() {
  // The switches are named by hand here and not found by their description. That matters for case
  // in search, which is turned with "false" and would be missed by the rule in changesFiles. The
  // sentence about the holder's account in stat is the one readAsOperator cuts out, so it must
  // match kHolderReads exactly. The limits on paths, bytes, matches and depth are words for the
  // caller; the schema holds no numbers.
  return {
      servedVerb(
          "stat",
          R"(Each component of one path or several, from / down: its type, owner and group (name and number), mode, whether it is a link and to what, and whether it is a mount point and of which file system. A link is not followed unless follow is "true". Read as the holder's own account, which holds no secret: a component it may not reach says so. At most 200 paths in one call.)",
          schema({{"paths", "one absolute path, or several separated by line breaks"},
                  {"follow", R"("true": also say where the path leads once every link is followed)"}},
                 {"paths"}, {"follow"}),
          {"stat", "ls -ld", "namei -l", "findmnt -T"}),
      servedVerb("readlink",
                 "What one link points to, as written, and where the path leads once every link is followed, and "
                 "whether that exists.",
                 schema({{"path", "an absolute path"}}, {"path"}), {"readlink", "readlink -f", "realpath"}),
      servedVerb("list",
                 "Every entry of one directory with its type, owner, group, mode, size and, for a link, its target. At "
                 "most 2000 entries; a longer directory is cut and says so. A place a secret is kept is refused by "
                 "name.",
                 schema({{"path", "an absolute path to a directory"}}, {"path"}), {"ls", "ls -la"}),
      servedVerb("read",
                 "One text file, or a part of it by line: at most 256 KiB in one answer (64 KiB unless more is asked), "
                 "cut at a line and said so. A binary file is refused; a place a secret is kept, or a known credential "
                 "file, is refused by name; a line shaped like a secret is withheld and its number said. /proc and "
                 "/sys are read as far as the holder's account may.",
                 schema({{"path", "an absolute path to a file"},
                         {"from", "the first line to answer, counted from 1 (optional)"},
                         {"lines", "how many lines to answer (optional)"},
                         {"bytes", "the most bytes to answer, up to 262144 (optional, 65536 unless given)"}},
                        {"path"}),
                 {"cat", "head", "tail", "less"}),
      servedVerb("search",
                 "Find a fixed string (never a pattern) in one file or under one directory: every matching line with "
                 "its file and number. Bounded: at most 500 matches (100 unless more is asked), 8 directories deep (4 "
                 "unless more is asked), 5000 files and 4 MiB per file; links are not followed and binary files are "
                 "skipped. A place a secret is kept is skipped and named; a matching line shaped like a secret is "
                 "withheld. The answer says which bound it met.",
                 schema({{"text", "the fixed string to find"},
                         {"path", "an absolute path to a file or a directory"},
                         {"depth", "how many directories deep, up to 8 (optional)"},
                         {"matches", "the most matches to answer, up to 500 (optional)"},
                         {"case", R"("false": match whatever the case (optional))"}},
                        {"text", "path"}, {"case"}),
                 {"grep", "grep -r", "grep -F"}),
      servedVerb("account",
                 "One account or group by name or number, as this node's account files say: an account's number, "
                 "group, home, shell and every group it is in; a group's number and members. With neither, every "
                 "account and group. Never a password field.",
                 schema({{"name", "an account's name or number (optional)"},
                         {"group", "a group's name or number (optional)"}}),
                 {"getent passwd", "getent group", "id", "groups"}),
  };
}

// Gives the reading verbs first and the changing ones after them. Verbs that change a file go
// through changesFiles, which adds the reason, the override and the refusal; download is the
// exception and spells them out itself.
std::vector<Verb> filesVerbs() {
  // A fresh list on each call, so the rewording below does not reach the verbs readsVerbs gives to
  // others.
  std::vector<Verb> v = readsVerbs();
  // Changes the description alone; names, inputs and replaced commands stay as readsVerbs set
  // them.
  for (Verb& read : v) read.Description = readAsOperator(read.Description);
  // Room for the eleven verbs added below, so the list does not grow in steps. A wrong number
  // would cost time and not correctness.
  v.reserve(v.size() + 11);
  // Mode is optional and free text: its description does not begin with "true" in quotes, so
  // changesFiles does not make it a switch.
  v.push_back(changesFiles("write",
                           "Write one text file whole, replacing what it holds; the old content goes to the node's "
                           "trash.",
                           {{"path", "an absolute path"},
                            {"content", "the text to write"},
                            {"mode", "the file's mode, such as 0644 (optional)"}},
                           {"path", "content"}, {"mode"}, {"tee", ">"}));
  // No optional inputs of its own, so override is the only one it ends up with.
  v.push_back(changesFiles("copy",
                           "Copy a file or directory to a path on this node. A target on another node (<node>:/path) "
                           "is refused: copying between nodes comes in step 2 (issue 903). An existing target is "
                           "overwritten, the old one kept in the node's trash for 7 days.",
                           {{"from", "an absolute path"}, {"to", "an absolute path on this node"}}, {"from", "to"}, {},
                           {"cp", "cp -a", "ssh <node> cp"}));
  // Takes the same two paths as copy, and an existing target is likewise kept in the trash before
  // it is overwritten.
  v.push_back(changesFiles("move",
                           "Move or rename a file or directory. A target on another node is refused: copying between "
                           "nodes comes in step 2 (issue 903). An existing target is overwritten, the old one kept in "
                           "the node's trash for 7 days.",
                           {{"from", "an absolute path"}, {"to", "an absolute path"}}, {"from", "to"}, {}, {"mv"}));
  // Recursive begins its description with "true" in quotes and so becomes a switch. What is
  // deleted goes to the trash, from where restore takes it by its id.
  v.push_back(
      changesFiles("delete", "Delete a file or directory into the node's trash, where restore can bring it back.",
                   {{"path", "an absolute path"}, {"recursive", R"("true": delete a directory with what it holds)"}},
                   {"path"}, {"recursive"}, {"rm", "rm -r"}));
  // Parents is found to be a switch in the same way as recursive is for delete.
  v.push_back(changesFiles("mkdir", "Make a directory.",
                           {{"path", "an absolute path"}, {"parents", R"("true": make the missing parents too)"}},
                           {"path"}, {"parents"}, {"mkdir", "mkdir -p"}));
  // Here mode is required, unlike in write, where leaving it out is allowed.
  v.push_back(changesFiles("chmod", "Change the mode of a file or directory.",
                           {{"path", "an absolute path"},
                            {"mode", "the mode, such as 0644 or u+x"},
                            {"recursive", R"("true": also everything under a directory)"}},
                           {"path", "mode"}, {"recursive"}, {"chmod"}));
  // Both group and recursive are passed as optional, and the two are told apart by their
  // descriptions: group stays free text and recursive becomes a switch. Owner is required, so a
  // change of group alone has to name the owner as well.
  v.push_back(changesFiles("chown", "Change the owner and group of a file or directory.",
                           {{"path", "an absolute path"},
                            {"owner", "an account's name or number"},
                            {"group", "a group's name or number (optional)"},
                            {"recursive", R"("true": also everything under a directory)"}},
                           {"path", "owner"}, {"group", "recursive"}, {"chown", "chgrp"}));
  // Reads a file of the node and changes none, so it is built with servedVerb and asks for no
  // reason. Its description states the operator account's reading rule itself, since
  // readAsOperator has already run over the earlier verbs and does not reach this one. The key may
  // be left out and is then the file's SHA-256.
  v.push_back(servedVerb(
      "upload",
      "Send one file of this node into a bucket of the object store, over a short signed link and never over the bus; "
      "answers the key (the file's SHA-256 when none is given), the size and the SHA-256. At most 100 MiB. A place a "
      "secret is kept, a known credential file, or a link to one is refused by name, before anything is sent. Read as "
      "the node's operator account, through sudo -n where its rights do not reach; a place a secret is kept, or a "
      "known credential file, is refused by name.",
      schema({{"path", "an absolute path to a file"},
              {"bucket", "the bucket the file goes into"},
              {"key", "the object's key (optional; the file's SHA-256 when not given)"}},
             {"path", "bucket"})));
  // Built without changesFiles, so reason, override and the refusal are written out here. They
  // repeat the words used there, and a change to one has to be made in the other. The hash to
  // check against is sha256 when given, or else a key that is itself a SHA-256; in both cases a
  // mismatch means that no file is written.
  v.push_back(servedVerb(
      "download",
      "Write one object of a bucket to a file of this node, over a short signed link and never over the bus; the old "
      "file goes to the node's trash. At most 100 MiB. The bytes must hash to sha256, or to the key when the key is a "
      "SHA-256; otherwise no file is written. Refuses a path a module owns unless override names a reason; done as "
      "the node's operator account, through sudo -n where its rights do not reach.",
      schema({{"bucket", "the bucket"},
              {"key", "the object's key"},
              {"path", "an absolute path"},
              {"sha256", "the SHA-256 the bytes must have (optional; the key when that is a SHA-256)"},
              {"reason", "why the file is changed, for the audit trail"},
              {"override", "a reason, to change a path a module owns anyway (optional)"}},
             {"bucket", "key", "path", "reason"})));
  // Reads only, so it takes no reason. The ids it lists are what restore asks for.
  v.push_back(servedVerb("trash",
                         "What the node's trash holds: each deleted or replaced item with its id, original path and "
                         "when it went.",
                         schema({}), {"ls ~/.local/share/Trash"}));
  // Writes to the item's old path, so it goes through changesFiles and needs a reason beside the
  // id. It refuses an occupied path, where copy and move would overwrite.
  v.push_back(changesFiles("restore",
                           "Put an item of the node's trash back where it was; refuses when something is there now.",
                           {{"id", "an id from trash"}}, {"id"}, {}, {"trash-restore"}));
  return v;
}

// One set of verbs for all build seats, with the language worked into the descriptions. The names
// current, pause and resume are the same for each language, so the seat has to tell them apart.
std::vector<Verb> buildSeatVerbs(std::string_view language) {
  // A string_view cannot be joined to a literal with +, so the name is copied into a string first.
  // For "go" the first description then begins "The go asks this node runs now".
  const std::string lang(language);
  // Pause and resume belong together: a pause outlives a restart of the build module, so resume is
  // needed to take asks again. None of the three takes an input, as each concerns the node it is
  // asked on. Pausing does not stop an ask that is already running.
  return {
      servedVerb("current",
                 "The " + lang + " asks this node runs now (each ask's id, kind, module and when it " +
                     "started), its build capacity, and whether it is paused, taking no new ask.",
                 schema({})),
      servedVerb("pause",
                 "Take no new " + lang + " ask on this node until resumed; an ask running here " +
                     "ends in its place. Kept across a restart of the build module (its pause key). A capacity of 0 "
                     "is the " +
                     "lasting way to keep a node from building.",
                 schema({})),
      servedVerb("resume", "Take " + lang + " asks again on this node.", schema({})),
  };
}

}  // namespace vorl::sdk::catalogue
