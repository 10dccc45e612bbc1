/*
 * Gives each built-in seat its verb list by looking its name up in a table of list makers, with
 * the session seats' maker as the fallback. Makers that quote replacement texts read them from the
 * vocabulary passed in, so that must be filled beforehand.
 */
#include "sdk/catalogue/seats/seat_verbs.h"

#include <functional>
#include <utility>

#include "sdk/catalogue/seats/graphical_seats.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

// The result refers to the seat's own list and is not a copy. The pointer is not checked, so the
// seats table must hold vorl-controller.
const std::vector<Verb>& ControllerVerbs() { return SeatNamed("vorl-controller")->Serves; }

// The one place where the seats' verb lists are made: each seat's table is
// called once, so that every list is new and belongs to its seat alone.
void fillSeatVerbs(std::vector<Seat>& seats, const Vocabulary& tables) {
  using Table = std::function<std::vector<Verb>()>;
  // Makers that take an argument are wrapped in lambdas; two of these hold tables by reference,
  // which is sound because the array ends with this call.
  const std::pair<std::string_view, Table> lists[] = {
      {"vorl-controller", [&] { return controllerVerbs(tables); }},
      {"vorl-store", storeVerbs},
      {"vorl-vault", vaultVerbs},
      {"vorl-config", configVerbs},
      {"vorl-provisioner", provisionerVerbs},
      {"vorl-delivery", [&] { return deliveryVerbs(tables); }},
      {"node-build-go", [] { return buildSeatVerbs("Go"); }},
      {"node-build-node", [] { return buildSeatVerbs("Node"); }},
      {"node-build-image", [] { return buildSeatVerbs("image"); }},
      {"node-hostname", hostnameVerbs},
      {"node-intrusion-prevention", intrusionPreventionVerbs},
      {"node-packet-filter", packetFilterVerbs},
      {"node-service-manager", serviceManagerVerbs},
      {"node-login-shell", loginShellVerbs},
      {"node-backup", backupVerbs},
      {"node-uplink", uplinkVerbs},
      {"node-resolver", resolverVerbs},
      {"node-nfs-server", nfsServerVerbs},
      {"node-mounts", mountsVerbs},
      {"node-reads", readsVerbs},
      {"node-files", filesVerbs},
  };
  for (Seat& seat : seats) {
    for (const auto& [name, table] : lists) {
      if (seat.Name == name) {
        seat.Serves = table();
        break;
      }
    }
    // Reached with an empty list when no row has the seat's name. sessionSeatVerbs gives an empty
    // list for a name it does not know, such as "node-bar", and the seat then serves nothing.
    if (seat.Serves.empty()) seat.Serves = sessionSeatVerbs(seat.Name);
  }
}

}  // namespace vorl::sdk::catalogue
