// The verbs of the vorl-scope seats: the controller's, the delivery seat's,
// and the few of the store, the vault, the config seat and the provisioner.
#include <string>
#include <utility>

#include "sdk/catalogue/seats/seat_verbs.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

using json::Any;

namespace {

// Ends in a colon and a space because the replacement is appended straight after it; the two older
// texts below end bare, and a suffix added to one brings its own colon.
constexpr std::string_view kRemovedInR6 = "Removed in R6 (ADR 0539): refused by name, naming its replacement: ";
constexpr std::string_view kRemovedInR4e =
    "Removed in R4e (ADR 0501 §5 / ADR 0503 §3): refused by name, naming its replacement";
constexpr std::string_view kRemovedInR4g = "Removed in R4g (ADR 0525 §9): refused by name, naming its replacement";

// A verb removed before R6: a constant description and no input.
Verb removedEarlier(std::string_view name, std::string description) {
  // The schema is {"properties":{},"type":"object"}. Optional keeps its default of false, so a
  // holder must still serve the old name.
  return servedVerb(name, description, schema({}));
}

// Appends the word that the map holds for the name to the fixed text: were "x" mapped to "y", the
// description would end "naming its replacement: y". A name the map lacks is no error here; the
// description then ends at the colon.
Verb removedFrom(std::string_view name, const WordMap& replacements, bool optional) {
  std::string description(kRemovedInR6);
  if (auto r = replacements.find(name); r != replacements.end()) description += r->second;
  return servedVerb(name, description, schema({}), {}, optional);
}

// One text each, shared by several entries below. Verbs whose "why" has a narrower meaning, such
// as hand-act and recheck, write their own.
constexpr char kWhy[] = "why, for the record";
constexpr char kCause[] = "the condition or issue it answers";
// Describes a "confirm" property. The verbs that use it also list "confirm" as a switch, which
// gives it the values "true" and "false".
constexpr char kDryRun[] = R"("true": change it (needs why); anything else is a dry run)";

// Takes the map by value, so the braced list at a call becomes the map that is extended and handed
// on. Neither property becomes required by this: the second argument of schema decides that, and
// the calls below that use withWhy leave it empty.
Properties withWhy(Properties p, bool cause = true) {
  // emplace keeps an entry that is already there, so a verb that described "why" itself would keep
  // its own text.
  p.emplace("why", kWhy);
  if (cause) p.emplace("cause", kCause);
  return p;
}

}  // namespace

// Takes the replacement from the controller's map. The verb is not optional, so a holder must
// serve the refusal, unlike the delivery counterpart below.
Verb removedInR6(std::string_view name, const Vocabulary& tables) {
  return removedFrom(name, tables.RemovedControllerVerbs, false);
}

// Looks in the delivery verbs' own map, so one name may have a different replacement here than
// among the controller's. Being optional, the old name may be left out by a holder.
Verb deliveryRemovedInR6(std::string_view name, const Vocabulary& tables) {
  return removedFrom(name, tables.RemovedDeliveryVerbs, true);
}

// Builds the table anew on each call, in the order written. The vocabulary is read only for the
// replacements of the verbs removed in R6; the other descriptions are fixed here. Removed verbs
// keep an entry, so their old names stay described. No entry is marked optional, so a holder must
// serve them all, the removed ones included.
std::vector<Verb> controllerVerbs(const Vocabulary& tables) {
  std::vector<Verb> v;
  // Matches the number of entries pushed below. It only spares the vector from growing, so a
  // number left behind after an edit changes the cost and not the result.
  v.reserve(63);
  v.push_back(servedVerb(
      "tools",
      "Every tool the modules serve on the bus, each with its input, as the controller last heard it announced.",
      schema({})));
  v.push_back(servedVerb("calls",
                         "The calls made lately through the bus to tools and seats: who called what, on which machine, "
                         "and how it ended; one call whole when named.",
                         schema({{"call", "one call's id (optional)"}})));
  v.push_back(servedVerb("status",
                         "The vorl at a glance: the controller's own state, the machines and modules it knows, and "
                         "the conditions raised now (dalme/hq ADR 0079).",
                         schema({})));
  v.push_back(servedVerb("nodes",
                         "Every machine the vorl has a record for: its presence, what it reported it can do, and how "
                         "many modules it is assigned.",
                         schema({})));
  // The list after the schema becomes the verb's Replaces: commands as they would be typed at a
  // shell. It does not touch the input.
  v.push_back(servedVerb("node", "What one machine reported it can do, what it is assigned, and why.",
                         schema({{"node", "the machine's name"}}, {"node"}), {"hostnamectl", "uptime"}));
  v.push_back(servedVerb("modules",
                         "Every module the vorl knows: its trunk version, the machines it is assigned to and the seats "
                         "it claims.",
                         schema({})));
  v.push_back(servedVerb("seats",
                         "Every seat, built in or declared, with the module that holds it in the vorl or on each "
                         "machine, and the seats nobody holds.",
                         schema({})));
  // Three ways of asking share one schema: by module, by a build's id for its log, or with a bound
  // on the count. "limit" is a text like the rest, because schema makes text properties only, so
  // twenty builds are asked for with "20" and not 20.
  v.push_back(servedVerb("builds",
                         "The builds of the vorl's modules, newest first, each with its fingerprint, its state and "
                         "when; one build's log when asked.",
                         schema({{"module", "one module (optional)"},
                                 {"log", "a build's id: answer its log (optional)"},
                                 {"limit", "how many builds (optional)"}})));
  v.push_back(removedInR6("plans", tables));
  // Removed before R6, so its text is fixed and not looked up in the vocabulary, unlike those of
  // its neighbours.
  v.push_back(removedEarlier("delivery-plan", std::string(kRemovedInR4e)));
  v.push_back(removedInR6("delivery-order", tables));
  // Still described with a full schema, not the empty one of a removed verb, so a caller that
  // sends these inputs finds them. Only "members" is required, since a single head checked again
  // has no group.
  v.push_back(servedVerb(
      "delivery-check",
      "Answers that the checker (vorl-delivery-checker) judges a group (dalme/hq ADR 0503 §3); asks nothing. Its "
      "inputs stay, since hq's repository check still names it (ADR 0513 §4).",
      schema(
          {{"group", "the group's id (none for one head checked again)"},
           {"members", "the members, as JSON, as delivery-order takes them"},
           {"ready",
            R"("true" when the pull request is marked ready: its check is queued before every other check (dalme/hq ADR 0406 §3))"}},
          {"members"})));
  v.push_back(removedInR6("deliver", tables));
  v.push_back(removedInR6("delivery-stop", tables));
  v.push_back(removedInR6("delivery-backups-again", tables));
  v.push_back(removedInR6("delivery-walks", tables));
  v.push_back(removedInR6("plan", tables));
  // After the properties come the required names, then the switches. "build" is thus written as
  // {"description":…,"enum":["true","false"],"type":"string"}, and the required list as
  // ["node","module"], in the order given here rather than sorted.
  v.push_back(servedVerb("assign",
                         "Assign one module to one machine; from then on the assigner wants the module's trunk version "
                         "there, by its rules.",
                         schema({{"node", "the machine"},
                                 {"module", "the module"},
                                 {"build", R"("true": also build the module's trunk now)"}},
                                {"node", "module"}, {"build"})));
  v.push_back(servedVerb("unassign", "Take one module off one machine; its data stays as far as its backups keep it.",
                         schema({{"node", "the machine"}, {"module", "the module"}}, {"node", "module"})));
  // All four are required, because a pin names both ends: the consuming machine with its
  // provision, and the provider's machine with its module. unpin takes only the first two.
  v.push_back(servedVerb("pin",
                         "Pin where one machine's module takes a provision from: the provider's module on the machine "
                         "named, rather than the one the resolution would choose.",
                         schema({{"node", "the consuming machine"},
                                 {"provision", "the provision"},
                                 {"from", "the provider's machine"},
                                 {"module", "the provider's module"}},
                                {"node", "provision", "from", "module"})));
  v.push_back(
      servedVerb("unpin", "Take one pin away: the machine's provision is again resolved by the rules.",
                 schema({{"node", "the consuming machine"}, {"provision", "the provision"}}, {"node", "provision"})));
  v.push_back(removedInR6("push", tables));
  // Two kinds of target share this verb: a provision's credential, by "provision" and "consumer",
  // or a module's own secret, by "node", "module" and "secret". A flat required list cannot say
  // one or the other, so none is given and the descriptions carry the rule.
  v.push_back(servedVerb("rotate",
                         "Have the vault make a module's own secret or a provision's credential anew and hand it to "
                         "the modules that use it, with why (dalme/hq ADR 0161).",
                         schema(withWhy({{"provision", "a provision whose credential is made anew"},
                                         {"consumer", "the consuming machine of that credential"},
                                         {"node", "the machine, for a module's own secret"},
                                         {"module", "the module"},
                                         {"secret", "the own secret's name"}}))));
  // "node" is where the module runs and "at" is where the prompt opens; both are required, so
  // neither stands in for the other. secret-ask below lets "at" be left out.
  v.push_back(servedVerb("give",
                         "Have the operator give a module's own secret in a prompt on the machine named; what is typed "
                         "goes to the vault sealed, never over the bus in the clear.",
                         schema({{"node", "the machine the module runs on"},
                                 {"module", "the module"},
                                 {"secret", "the own secret's name"},
                                 {"at", "the machine whose prompt asks"}},
                                {"node", "module", "secret", "at"})));
  v.push_back(servedVerb("issued",
                         "Ask the provider's software for a provision's credential again and hand it to the vault, "
                         "which keeps it as the provision's one credential.",
                         schema({{"provision", "the provision"}}, {"provision"})));
  v.push_back(servedVerb("secret-move",
                         "Move the values of the controller's store into the vault, by the machines they were sealed "
                         "to; one machine's when named.",
                         schema({{"node", "one machine (optional)"}})));
  v.push_back(servedVerb("secret-ask",
                         "Ask the operator for a module's own secret at a desk; the ask is recorded in the vault and "
                         "what is typed is sealed to a key the vault made for it.",
                         schema({{"node", "the machine the secret is for"},
                                 {"module", "the module"},
                                 {"secret", "the own secret's name"},
                                 {"at", "the machine whose prompt asks (optional)"}},
                                {"node", "module", "secret"})));
  v.push_back(servedVerb("issue",
                         "Issue a bus account for one module on one machine and hand its credential to the vault.",
                         schema({{"node", "the machine"}, {"module", "the module"}}, {"node", "module"})));
  // "node" and "new" are alternatives, a known machine or one to create, so neither is required.
  // The empty braces after the properties hold the place of the required list: without them
  // {"adopted"} would be read as a required property and not as a switch.
  v.push_back(servedVerb(
      "token",
      "Refused through a verb since dalme/hq ADR 0266: the one-time token a machine joins with is answered to its "
      "caller, and whoever may call a verb includes agents. Issue it at the controller's terminal: `vorl-controller "
      "token issue --new <name> --overlay-key <public half>`.",
      schema({{"node", "a machine the vorl already has a record for"},
              {"new", "or the name of a machine to create the record for"},
              {"overlay_key", "the public half of the machine's tunnel key"},
              {"for", "how long it may be used, as a duration (default 1h)"},
              {"adopted", R"("true" when the machine is in use and joins adopted)"}},
             {}, {"adopted"}),
      {"vorl-controller token issue", "wg set"}));
  // One verb with several modes, chosen by which properties are sent. Five of the ten are switches
  // and must be named in the last list to get their two values; "list" takes keys and "proposal"
  // an id, so they are not there. "values" is a JSON object carried inside a text, so its quotes
  // are escaped: {"values":"{\"a\":1}"}.
  v.push_back(servedVerb(
      "settings",
      "Read or change a module's settings: its values on one machine or on every machine, their history, and the "
      "proposals that wait for the operator's word.",
      schema({{"module", "the module"},
              {"values", "the values to set, as a JSON object"},
              {"node", "one machine (optional; every machine when absent)"},
              {"clear", R"("true": clear the values named)"},
              {"replace", R"("true": replace every value rather than merge)"},
              {"history", R"("true": answer the values' history)"},
              {"list", "the keys to read, separated by commas"},
              {"propose", R"("true": propose the values for the operator's word rather than set them)"},
              {"proposals", R"("true": list the proposals that wait)"},
              {"proposal", "a proposal's id, to read it"}},
             {}, {"clear", "replace", "history", "propose", "proposals"})));
  v.push_back(servedVerb("command",
                         "Run one of the controller's own terminal commands and answer what it printed; a command that "
                         "needs a person at the terminal is refused.",
                         schema({{"command", "the command line, as at the controller's terminal"}}, {"command"})));
  // A string_view cannot be joined to a literal with +, so the fixed text is copied into a
  // std::string first. The result ends "naming its replacement: the build seats' backlog in the
  // delivery view".
  v.push_back(removedEarlier("queue", std::string(kRemovedInR4g) + ": the build seats' backlog in the delivery view"));
  v.push_back(removedEarlier("cancel", std::string(kRemovedInR4g)));
  v.push_back(removedEarlier("clear", std::string(kRemovedInR4g)));
  v.push_back(removedEarlier("replay", std::string(kRemovedInR4g)));
  // The same verb starts a try and asks after it: "repository" and "ref" start one, "id" waits for
  // one. As "id" may come alone, nothing is required. "store-only" must be spelt alike as property
  // and as switch, or schema stops the program.
  v.push_back(servedVerb(
      "try",
      "Try a pushed branch or commit before its pull request (dalme/hq issue 686): the checker "
      "(vorl-delivery-checker) merges the head onto the repository's trunk and runs its levels on the merge, as it "
      "judges a pull request (ADR 0503 §3), its levels asks on the build seats (ADR 0525 §1); no merge-check.sh is "
      "run. Answers at once with an id; asked again with that id it waits up to 20 s and answers pass, fail or error, "
      "how long it took and the lines naming what failed — or that it is still waiting or running, to ask again. Sets "
      "no status on the forge, registers and builds nothing for delivery. One try of a commit at a time — a second "
      "ask answers the first's id. Only for a repository of the vorl; the ref must be on the forge.",
      schema({{"repository", "the repository, owner/repository"},
              {"ref", "the branch or commit to try, as the forge names it"},
              {"base", "the trunk to merge onto (optional; the repository's own when absent)"},
              {"tests", "the levels to run, separated by commas (optional; every level when absent)"},
              {"store-only", R"("true": only keep the merge, running no level)"},
              {"id", "a try's id: wait for its answer"}},
             {}, {"store-only"}),
      {"sh merge-check.sh", "docker run postgres"}));
  v.push_back(removedEarlier("kill", std::string(kRemovedInR4g) + ": a build seat's ask ends where it runs"));
  v.push_back(removedEarlier("pause", std::string(kRemovedInR4g) + ": <node>/node-build-<language>.pause"));
  v.push_back(removedEarlier("resume", std::string(kRemovedInR4g) + ": <node>/node-build-<language>.resume"));
  // Writes "why" and "cause" out rather than calling withWhy, since "why" has its own wording
  // here. Both are required along with "what": the verb only records, so there is no reading form
  // that could do without them.
  v.push_back(servedVerb("hand-act",
                         "Record in the hand-act log what a person did by hand on the vorl, with why and what caused "
                         "it (dalme/hq ADR 0274).",
                         schema({{"what", "what was done"},
                                 {"why", "why it was done"},
                                 {"cause", kCause},
                                 {"condition", "the condition it clears (optional)"}},
                                {"what", "why", "cause"})));
  v.push_back(servedVerb("drill",
                         "Record a drill: a fault made on purpose to try the vorl's answer, so that the conditions it "
                         "raises are not taken for real ones.",
                         schema({{"what", "what the drill does"},
                                 {"why", "why it is run"},
                                 {"condition", "the condition it is expected to raise (optional)"}},
                                {"what", "why"})));
  // Takes nothing but the asker and the ask's id. Who chose, how and with which proofs come from
  // the router's record; a property for one of them would let a caller state what has to be read
  // there.
  v.push_back(servedVerb(
      "warranted",
      "Record in the hand-act log what a module did on the operator's warrant (dalme/hq ADR 0274, ADR 0259): who "
      "chose, through which channel, with which proofs and which answer are read from the router's own record of "
      "that module's ask, never from the caller; recorded once per ask however often it is asked; the caller names "
      "the ask and says nothing else. Refused for an ask still open, ended without a choice, or not that module's.",
      schema({{"asker", "the module that asked, e.g. code-agent"}, {"ask", "its ask's id"}}, {"asker", "ask"})));
  v.push_back(servedVerb("hand-acts",
                         "The hand-act log: every act a person did by hand or a module did on the operator's warrant, "
                         "newest first.",
                         schema({{"days", "how many days back (optional)"}})));
  v.push_back(servedVerb("durations",
                         "How long the vorl's work took lately, by kind (builds, deliveries, checks): each kind's "
                         "count, its median and its slowest.",
                         schema({{"kind", "one kind of work (optional)"}, {"days", "how many days back (optional)"}})));
  // Three uses share one schema: filters for what is raised now, "history" with "days", and
  // "silence" with "for" and the reasons. withWhy closes around the eight properties written here
  // and makes them ten; the empty required list and the switches then belong to schema, outside
  // it.
  v.push_back(servedVerb(
      "conditions",
      "The conditions raised now, narrowed by key, scope, severity or machine; their history when asked; and one "
      "condition silenced for a while, with why.",
      schema(withWhy({{"key", "one condition's key, or the start of one"},
                      {"scope", "one scope (optional)"},
                      {"severity", "one severity (optional)"},
                      {"machine", "one machine (optional)"},
                      {"history", R"("true": the conditions cleared lately too)"},
                      {"days", "how many days of history (optional)"},
                      {"silence", "a condition's key, to silence it"},
                      {"for", "how long to silence it, as a duration"}}),
             {}, {"history"})));
  v.push_back(servedVerb("healers",
                         "What the healers did lately: each act with the condition it answered and how it ended.",
                         schema({{"days", "how many days back (optional)"}})));
  // "probe" and "probes" are different inputs: the first takes a probe's name and so is no switch,
  // the second is a "true" that asks for the list.
  v.push_back(servedVerb("doctor",
                         "The doctor's last judgement of the vorl: each probe's result and the signals it read; the "
                         "probes run now when asked.",
                         schema({{"run", R"("true": run the probes now)"},
                                 {"probes", R"("true": list the probes)"},
                                 {"signals", R"("true": list the signals read)"},
                                 {"probe", "one probe, by name (optional)"}},
                                {}, {"run", "probes", "signals"})));
  // The false leaves "cause" out, so the schema has three properties: "module", "policy" and
  // "why". A call without "policy" only reads, so "why" is not required.
  v.push_back(servedVerb(
      "upgrade", "Read or set a module's upgrade policy: how its new versions reach its machines.",
      schema(
          withWhy({{"module", "the module"}, {"policy", "the policy to set (optional; read when absent)"}}, false))));
  // "reversible" and "irreversible" are two switches rather than one, so a caller who sends
  // neither has said neither; one switch left out could be taken for an answer. "snapshot-taken"
  // names the snapshot, so it is not a switch.
  v.push_back(servedVerb(
      "bus",
      "The bus's version and its next upgrade; with upgrade, move the bus to its new version, said reversible or "
      "irreversible, once its snapshot is taken.",
      schema(withWhy({{"upgrade", R"("true": upgrade the bus)"},
                      {"reversible", R"("true": the upgrade can be undone)"},
                      {"irreversible", R"("true": the upgrade cannot be undone)"},
                      {"snapshot-taken", "the snapshot taken before the upgrade"}}),
             {}, {"upgrade", "reversible", "irreversible"})));
  v.push_back(servedVerb("retire",
                         "Retire a module from a machine, its data included, once the operator answered its "
                         "retirement ask.",
                         schema(withWhy({{"answer", "the operator's answer to the retirement ask"},
                                         {"node", "the machine"},
                                         {"module", "the module"}}))));
  // "confirm" parts looking from removing: when it is absent or "false" the description promises a
  // report and no removal. The other properties only narrow what is looked at, apart from the two
  // reasons withWhy adds.
  v.push_back(servedVerb("cleanup",
                         "Remove what retired modules left behind: their records, credentials and data older than a "
                         "bound. Without confirm, says what it would remove and removes nothing.",
                         schema(withWhy({{"node", "one machine (optional)"},
                                         {"module", "one module (optional)"},
                                         {"consumer", "one consuming machine's leftovers (optional)"},
                                         {"older-than", "only what is older, as a duration (optional)"},
                                         {"confirm", kDryRun}}),
                                {}, {"confirm"})));
  v.push_back(servedVerb("judge-directories",
                         "Judge the directories of every module on one machine: whose each is, whether it is "
                         "declared, and what is left over.",
                         schema({{"node", "the machine"}}, {"node"})));
  // schema first makes "machines" a text, then listed turns it into
  // {"description":…,"items":{"type":"string"},"type":"array"}. The order cannot be turned round,
  // since listed stops the program on a name that is not yet a property. The required entry is
  // left as it was, so the name stands in all three lists.
  v.push_back(servedVerb(
      "root-free",
      "Whether each machine named is root-free now (dalme/hq ADR 0259 §8): no agent there can become root without a "
      "person. Judged when asked, never from a condition: free only when the machine names an account its agents "
      "run as, its node-engine judged that account unable to become root within the last 15 minutes, and the login "
      "shell's execute is not served there. Anything else, a read that failed included, is not free and says why. "
      "The router asks it before an answer from a channel proving its sender may approve. Only reads.",
      listed(schema({{"machines", "the machines to judge, by name: a list, or one text separated by commas"}},
                    {"machines"}),
             {"machines"})));
  // What is done depends on the property an id is sent under: "id" picks a message to look at,
  // "deliver" sends it again and "drop" drops it. They carry ids, so none of them is a switch.
  v.push_back(servedVerb("dead-letters",
                         "The messages the bus could not deliver, each with its consumer and why; one delivered again "
                         "or dropped, with why.",
                         schema(withWhy({{"id", "one message's id (optional)"},
                                         {"consumer", "one consumer (optional)"},
                                         {"limit", "how many (optional)"},
                                         {"deliver", "a message's id, to deliver it again"},
                                         {"drop", "a message's id, to drop it"}}))));
  v.push_back(servedVerb(
      "data",
      "The data every module keeps, by machine, with its class and size; what retired modules left "
      "too when asked.",
      schema({{"machine", "one machine (optional)"}, {"retired", R"("true": also the data of retired modules)"}}, {},
             {"retired"})));
  v.push_back(removedEarlier("build", std::string(kRemovedInR4e)));
  v.push_back(servedVerb("artifacts",
                         "The artifacts the store holds by repository, with their sizes and the builds that made "
                         "them; those already collected too when asked.",
                         schema({{"repository", "one repository, owner/repository (optional)"},
                                 {"collected", R"("true": also the artifacts collected)"}},
                                {}, {"collected"})));
  // Required and turned into a list as in root-free; with no reference there would be nothing to
  // ask the store about.
  v.push_back(servedVerb(
      "held",
      "Whether the artifact store holds each reference given, asked with one HEAD each: held, gone (the store "
      "answered 404) or unknown with why. The builder asks it before it reuses a done key, and builds a key whose "
      "artifact is gone again. Reads only: nothing is held or written (dalme/hq issue 1937).",
      listed(schema({{"references",
                      "the artifacts' references, artifact-store://<module>/<artifact>/blobs/sha256:<hex>: a list, or "
                      "one text separated by commas"}},
                    {"references"}),
             {"references"})));
  // Writes its properties out in full because it takes "why" without "cause". "why" is not
  // required, since a dry run needs none; the shared text for "confirm" says that a change does.
  v.push_back(servedVerb(
      "collect",
      "Collect the artifacts that no build, want or kept composition names any more. Without "
      "confirm, says what it would collect and collects nothing.",
      schema({{"confirm", kDryRun}, {"why", kWhy}, {"most", "the most artifacts to collect in one call (optional)"}},
             {}, {"confirm"})));
  // Sent with no input at all, this is a dry run, so {} has to fit the schema and nothing is
  // required. move-config below takes the same two properties.
  v.push_back(servedVerb("move-placement",
                         "Move the record of where modules are placed into its current form, once. Without confirm, "
                         "says what it would move and moves nothing.",
                         schema({{"confirm", kDryRun}, {"why", kWhy}}, {}, {"confirm"})));
  v.push_back(servedVerb("move-config",
                         "Move the vorl's and the machines' config values into the config seat's store, once "
                         "(dalme/hq ADR 0348). Without confirm, says what it would move and moves nothing.",
                         schema({{"confirm", kDryRun}, {"why", kWhy}}, {}, {"confirm"})));
  // Without "record" the verb lists what is kept, so nothing is required; "confirm" and "why"
  // matter once a mirror is to be recorded.
  v.push_back(servedVerb("mirrors",
                         "The mirrors of outside registries the vorl keeps, each with what it holds; one recorded "
                         "when asked, with why.",
                         schema({{"record", "a mirror to record, by its address"}, {"confirm", kDryRun}, {"why", kWhy}},
                                {}, {"confirm"})));
  v.push_back(servedVerb("images",
                         "The container images on one machine, with their sizes and the modules that use them.",
                         schema({{"node", "the machine"}}, {"node"})));
  return v;
}

// Builds the delivery table in the order written. Optional entries stand among the others here:
// the removed verbs, through deliveryRemovedInR6, and checks. A holder must serve the rest.
std::vector<Verb> deliveryVerbs(const Vocabulary& tables) {
  std::vector<Verb> v;
  v.reserve(13);
  // "state", "repository" and "group" narrow the answer, while the switch "all" widens it to older
  // deliveries.
  v.push_back(
      servedVerb("deliveries",
                 "Every delivery not final, and those that ended in the last day, one line each: its id "
                 "(owner/repository@commit), "
                 "its state, its group, what it waits for and since when. Narrowed by state, repository or group.",
                 schema({{"state", "one state, e.g. delivering or held"},
                         {"repository", "owner/repository"},
                         {"group", "a group's id (its branch name)"},
                         {"all", R"("true": the final ones of the last thirty days too)"}},
                        {}, {"all"})));
  v.push_back(deliveryRemovedInR6("times", tables));
  // One "id" serves for a delivery or a group and no property says which. By the texts of
  // deliveries, the first has the form owner/repository@commit and the second is a branch name.
  v.push_back(servedVerb("show",
                         "One delivery or group whole: its delivery plan (what it builds, what each machine receives, "
                         "what is not an ordinary send), every transition with when and why, the machine steps of its "
                         "walk, its group and its order.",
                         schema({{"id", "a delivery's id, or a group's"}}, {"id"})));
  v.push_back(servedVerb("groups",
                         "Every delivery group: its members in order, why each pair is ordered (declared, built by, "
                         "version skew, engine before controller, by name), its composed check and its state, derived "
                         "from its members.",
                         schema({{"all", R"("true": the groups that ended too)"}}, {}, {"all"})));
  v.push_back(deliveryRemovedInR6("what-if", tables));
  // "number" and "commit" are two ways to point at a head, so only "repository" is required.
  // Optional is the last argument of servedVerb, so the empty braces before true fill the place of
  // Replaces.
  v.push_back(servedVerb(
      "checks",
      "What the vorl's checks said of a pull request's head or of one commit: each of the commit's vorl statuses "
      "(vorl/check, the one a main requires from R4e, hq's vorl/repo-check, vorl/delivery, …) with its state, "
      "description and when it was set; the merge check's full verdict as the controller said it — each layer's "
      "summary, the machine that ran it, when, its build id and its report; and whether the branch's protection "
      "would let it merge, every required status being success.",
      schema({{"repository", "owner/repository"},
              {"number", "a pull request's number: its head is read"},
              {"commit", "a commit's sha, or the start of one, instead of a pull request"}},
             {"repository"}),
      {}, true));
  v.push_back(servedVerb("table",
                         "The state table every delivery runs by: each transition with its guard, each state's bound "
                         "and what healer H2 may do once it has passed; and the machine steps' table.",
                         schema({})));
  v.push_back(servedVerb("stalled",
                         "Every delivery held past its state's bound, with the transition the table lets healer H2 "
                         "take for it, or none.",
                         schema({})));
  // "why" is required here, unlike in the verbs built with withWhy, because a call changes a
  // delivery and there is no reading form.
  v.push_back(
      servedVerb("recheck",
                 "Check a rejected or ready delivery again: it goes back to proposed and the controller is "
                 "asked for its check. With why.",
                 schema({{"id", "the delivery's id"}, {"why", "why, kept with the transition"}}, {"id", "why"})));
  v.push_back(deliveryRemovedInR6("release", tables));
  v.push_back(deliveryRemovedInR6("stop", tables));
  // No target state is taken: the transition comes from the table, and the caller gives only the
  // delivery and, as "why", the condition.
  v.push_back(servedVerb("close",
                         "Healer H2's verb: take the one transition the table names for a delivery held past its "
                         "bound. Refused for any other.",
                         schema({{"id", "the delivery's id"}, {"why", "the condition it answers"}}, {"id", "why"})));
  v.push_back(deliveryRemovedInR6("retire-history", tables));
  return v;
}

// Starts from schema, then adds two properties by hand because schema makes text properties only:
// "value" has no type and "limit" is a number. That gives eight, none required, since what a call
// needs depends on its "action".
Values configInput() {
  Values input = schema({{"action", "list (when not given), set, clear or history"},
                         {"key", "the config key"},
                         {"module", "a module: its own value, with node"},
                         {"node", "a node"},
                         {"why", "for set and clear: why"},
                         {"by", "who gave the value at the controller's terminal"}});
  // A reference into input, so the Set calls below change the schema that is returned. The entry
  // is there already, as schema writes "properties" even when it is empty.
  Any& props = input["properties"];
  // Any JSON value fits a value, so it carries no type.
  Any value = Any::Object();
  value.Set("description", Any::String("for set: the value, of the key's type: a number, a string, a boolean, or for "
                                       "a trusted key an object or a list"));
  props.Set("value", std::move(value));
  Any limit = Any::Object();
  // A JSON number, so 5 and not "5", unlike the "limit" of builds and dead-letters, which is a
  // text.
  limit.Set("type", Any::String("number"));
  limit.Set("description", Any::String("for history: at most this many, newest"));
  props.Set("limit", std::move(limit));
  return input;
}

// Neither verb is optional, so a holder must serve both. databases takes no input; query requires
// the database and the statement together.
std::vector<Verb> storeVerbs() {
  return {
      servedVerb("databases", "Every database the store holds, with its on-disk size.", schema({}), {"psql -l"}),
      servedVerb(
          "query", "One read-only statement against one database the store holds.",
          schema({{"database", "the database to query"}, {"sql", "the read-only statement"}}, {"database", "sql"}),
          {"psql"}),
  };
}

// All eight entries are optional, so a holder may serve only some. accept, secret-ask, issued and
// move-in go through vaultIntake: the first call names the value and is answered with a call, and
// the second sends that call back with the value sealed to its key.
std::vector<Verb> vaultVerbs() {
  constexpr bool kOptional = true;
  std::vector<Verb> v;
  v.reserve(8);
  // One step is enough here, because the asker brings the key the answer is sealed to. There is no
  // "call" or "sealed", and both properties can be required.
  v.push_back(servedVerb(
      "get",
      "One secret, sealed to the public key the asker sends (the sealed box of ADR 0206), with its generation; "
      "answered only to an asker the vault allows, as the bus proved it. Never the value in the clear, and never to a "
      "private key.",
      schema({{"name", "the secret's name"},
              {"public_key", "the asker's X25519 public key as SPKI PEM — never a private key"}},
             {"name", "public_key"}),
      {}, kOptional));
  // Seven properties here and two from vaultIntake make nine. For a module's own secret the first
  // input could be {"node":"a","module":"b","name":"c"} and the second only "call" and "sealed"; a
  // provision's credential is named by "provider" and "provision" instead.
  v.push_back(servedVerb(
      "accept",
      "Take a value given at the controller's terminal, from the controller alone: name the secret and get a call and "
      "a key made for it, then send the call and the value sealed to that key. The vault alone opens it, and never "
      "remakes an accepted credential.",
      vaultIntake({{"node", "the machine, for a module's own secret"},
                   {"module", "the module, for a module's own secret"},
                   {"name", "the secret's name in the module"},
                   {"provider", "the provider's machine, for a provision's credential"},
                   {"provision", "the provision"},
                   {"by", "who gave it at the terminal"},
                   {"origin",
                    "issued for a bus account the controller minted for a core or moved module and hands at once (ADR "
                    "0374, issue 787); left out for a value given at the terminal"}}),
      {}, kOptional));
  // "outcome" belongs to the second step, in place of "sealed", for a prompt that ended without a
  // value. It is written here because vaultIntake adds only "call" and "sealed". "desk" and "name"
  // stand for what the controller's verb of the same name calls "at" and "secret".
  v.push_back(servedVerb(
      "secret-ask",
      "Ask the operator for a module's own secret at a desk, from the controller alone: the ask is recorded in the "
      "vault's store and bounded before the prompt opens, and what is typed is sealed to a key the vault made for the "
      "call and opens there alone.",
      vaultIntake({{"node", "the machine the secret is for"},
                   {"module", "the module"},
                   {"name", "the secret's name in the module"},
                   {"desk", "the machine whose prompt asks"},
                   {"asked_by", "who asked, as the bus named its caller"},
                   {"outcome", "instead of sealed: how the prompt ended"}}),
      {}, kOptional));
  // Built from the inside out: vaultIntake makes a schema of the three properties here and its own
  // two, then withHolders adds "holders". withHolders must be outermost, since it takes a finished
  // schema and not a property map, and its list of objects is not something schema can make.
  v.push_back(servedVerb(
      "issued",
      "Take the credential a provider's software issued for a provision, from the controller alone, which asks the "
      "provider's tool with a key the vault made for the call; kept as the provision's one credential, or, when the "
      "tool answers a value per holder named, each as that holder's own; the same value again writes nothing.",
      withHolders(vaultIntake({{"provision", "the provision"},
                               {"provider", "the provider's machine"},
                               {"module", "the provider's module"}})),
      {}, kOptional));
  // The secret is made anew and not handed in, so this is plain schema with no second step. A
  // module's own secret and a provision's credential are named by different properties, so none is
  // required.
  v.push_back(servedVerb("rotate",
                         "Make a secret anew. Refused for a value a provider's software issued and for an accepted "
                         "credential. Never answers the value.",
                         schema({{"node", "the machine, for a module's own secret"},
                                 {"module", "the module"},
                                 {"name", "the secret's name in the module"},
                                 {"provider", "the provider's machine"},
                                 {"provision", "the provision"},
                                 {"by", "who asked, when the controller carries the act"}}),
                         {}, kOptional));
  // Twelve properties here and two from vaultIntake. "node", "module" and "name" point at a
  // module's own secret; "provider", "provision", "consumer", "consumer_module" and "local" at a
  // pair credential. "read_back_to" is sent in the second step beside "call" and "sealed", since
  // the answer is sealed to it. "generation" is a text, like the others.
  v.push_back(servedVerb(
      "move-in",
      "Take one value of the controller's store in, as it is, from the node-engine of a machine it was sealed to and "
      "no other caller: name the row, its origin and generation and get a call and a key made for it, then send the "
      "call, the value sealed to that key and a key to read back to. Never replaces a value the vault holds; answers "
      "what it kept, read back sealed to that key.",
      vaultIntake({{"node", "a module's own secret: its machine"},
                   {"module", "its module"},
                   {"name", "its name in the module"},
                   {"provider", "a pair credential: the provider's machine"},
                   {"provision", "the provision"},
                   {"consumer", "the consumer's machine"},
                   {"consumer_module", "the consuming module"},
                   {"local", "the credential's local name, when it has one"},
                   {"origin", "made, accepted or issued, as the controller's store says"},
                   {"generation", "the controller's generation for the value"},
                   {"made_at", "when it was made (RFC 3339)"},
                   {"read_back_to", "the second step: a raw X25519 public key the read-back is sealed to"}}),
      {}, kOptional));
  // The input does not say which machine is meant, because the verb is for a machine speaking in
  // its own name. A raw X25519 public key is 32 bytes, which is 44 characters in padded base64;
  // get takes its key as SPKI PEM instead.
  v.push_back(servedVerb(
      "node-key",
      "State this machine's sealing key to the vault, in its own name, from the node-engine of the machine alone: at "
      "its start and whenever the key changes. A first or changed key is recorded and the machine's core secrets are "
      "said changed; the same key again changes nothing.",
      schema({{"key", "the machine's sealing key, a raw X25519 public key in base64"}}), {}, kOptional));

  // Its one property is a list of objects, which schema does not make.
  Any items = Any::Object();
  // No "properties" are given for a row, so the schema says only that it is an object; the names
  // of its fields stand in the description of "asks".
  items.Set("type", Any::String("object"));
  Any asks = Any::Object();
  asks.Set("type", Any::String("array"));
  asks.Set("items", std::move(items));
  asks.Set("description", Any::String("the controller's rows: id, node, module, name, desk, asked_by, opened_at, "
                                      "ended_at, outcome"));
  Any props = Any::Object();
  props.Set("asks", std::move(asks));
  // Put together by hand in the form schema gives when nothing is required: "type" and
  // "properties", with no "required" member.
  Values moveAsks = {{"type", Any::String("object")}, {"properties", std::move(props)}};
  v.push_back(servedVerb("move-asks",
                         "Copy rows of the controller's record of asks at a desk into the vault's, as they are and "
                         "once, from the controller alone. No value is in any of them.",
                         std::move(moveAsks), {}, kOptional));
  return v;
}

// A table of one optional verb whose mode is chosen by "action". Its input comes from configInput,
// because "value" and "limit" are not texts.
std::vector<Verb> configVerbs() {
  return {servedVerb(
      "config",
      "Set, clear, list or read the history of config values: vorl config or node config for a predefined key, or a "
      "module's own value on one node, each set with why, validated, and naming each module on each node whose value "
      "moves. A trusted value only from the controller's terminal.",
      configInput(), {}, true)};
}

// One optional verb whose properties are all texts, so schema is enough. "what" picks the view and
// falls back to the registry, so {} is a full input; {"what":"needs","node":"a"} asks for the
// needs recorded on one node.
std::vector<Verb> provisionerVerbs() {
  return {servedVerb(
      "provisioning",
      "Read what the provisioner keeps: the registry (which domain answers which kind of placeholder), the needs each "
      "module on each node recorded, what is applied where, or the items of every collection, narrowed by node and "
      "module. Reads only.",
      schema({{"what", "registry (when not given), needs, applied or collect"},
              {"node", "a node"},
              {"module", "a module: for collect, a contributor"},
              {"collection", "for collect: a collection"}}),
      {}, true)};
}

}  // namespace vorl::sdk::catalogue
