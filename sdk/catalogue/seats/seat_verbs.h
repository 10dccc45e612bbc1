// The verbs the built-in seats serve. Each table below is a function that
// makes a new list at every call; fillSeatVerbs calls each once, while the
// seats table is built, and keeps the list as its seat's Serves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sdk/catalogue/seats/seats.h"
#include "sdk/catalogue/seats/verbs.h"

namespace vorl::sdk::catalogue {

struct Vocabulary;

// Sets the Serves of every built-in seat, by name, once, while the seats
// table is built; the tables it quotes (the removed verbs' texts) are made
// already. A seat without a table serves nothing.
void fillSeatVerbs(std::vector<Seat>& seats, const Vocabulary& tables);

// The controller's verbs as the seats table holds them: every verb a holder
// of vorl-controller must serve, the removed ones included.
const std::vector<Verb>& ControllerVerbs();

// The vorl seats' tables. The controller's and the delivery seat's removed
// verbs quote the tables' replacement texts.
std::vector<Verb> controllerVerbs(const Vocabulary& tables);
std::vector<Verb> deliveryVerbs(const Vocabulary& tables);
// The input of vorl-config's config verb: text properties but for value
// (any JSON value) and limit (a number).
Values configInput();
std::vector<Verb> storeVerbs();
std::vector<Verb> vaultVerbs();
std::vector<Verb> configVerbs();
std::vector<Verb> provisionerVerbs();

// A verb removed from vorl-controller: it keeps its name, is still served
// (by refusing it by name) and says what replaced it.
Verb removedInR6(std::string_view name, const Vocabulary& tables);
// A verb removed from vorl-delivery: the same, but a holder need not serve it.
Verb deliveryRemovedInR6(std::string_view name, const Vocabulary& tables);

// The node seats' tables.
std::vector<Verb> hostnameVerbs();
std::vector<Verb> intrusionPreventionVerbs();
std::vector<Verb> packetFilterVerbs();
std::vector<Verb> backupVerbs();
std::vector<Verb> serviceManagerVerbs();
std::vector<Verb> loginShellVerbs();
std::vector<Verb> uplinkVerbs();
std::vector<Verb> resolverVerbs();
std::vector<Verb> nfsServerVerbs();
std::vector<Verb> mountsVerbs();
std::vector<Verb> readsVerbs();
// The read verbs (each said to read as the node's operator account) and
// the verbs that change files.
std::vector<Verb> filesVerbs();
// The three verbs of a build seat, for "Go", "Node" or "image".
std::vector<Verb> buildSeatVerbs(std::string_view language);

}  // namespace vorl::sdk::catalogue
