// The rows of the vorl's own seats, in their fixed order: 35 rows written
// out here, then the eleven seats of the graphical session.
#include <array>
#include <string_view>

#include "sdk/catalogue/seats/graphical_seats.h"
#include "sdk/catalogue/seats/seat_verbs.h"
#include "sdk/catalogue/seats/seats.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

namespace {

// The part of a seat that fits a constant: views and flags, with both flags false when a row
// leaves them out. Lists cannot be held here, so builtinSeats adds them afterwards by row
// position.
struct Row {
  std::string_view name;
  std::string_view scope;
  std::string_view delivers;
  std::string_view decision;
  bool replicated = false;
  bool pulledByKind = false;
};

constexpr std::string_view kVorl = "vorl";
constexpr std::string_view kNode = "node";
constexpr std::string_view kBuild = "dalme/hq ADR 0525, ADR 0536";

// Order matters twice: SeatDelivering answers with the first match, and the positions below index
// into it. The size is written out, so a 36th row fails to compile, while a row taken out without
// lowering 35 leaves a nameless seat at the end.
constexpr std::array<Row, 35> kRows = {{
    {"vorl-controller", kVorl, "", "dalme/hq ADR 0079"},
    {"vorl-store", kVorl, "postgres-database", "dalme/hq ADR 0079"},
    {"vorl-broker", kVorl, "vorl-bus", "dalme/hq ADR 0079"},
    {"vorl-vault", kVorl, "secret", "dalme/hq ADR 0161"},
    {"vorl-config", kVorl, "", "dalme/hq ADR 0348"},
    {"vorl-provisioner", kVorl, "", "dalme/hq ADR 0349"},
    {"vorl-artifact-store", kVorl, "artifact-store", "dalme/hq ADR 0075"},
    {"vorl-catalog", kVorl, "", "dalme/hq ADR 0121"},
    {"vorl-delivery", kVorl, "", "dalme/hq ADR 0239"},
    {"npm-package-registry", kVorl, "npm-package-registry", "dalme/hq ADR 0109"},
    {"git", kVorl, "git", "dalme/hq ADR 0111"},
    {"node-build-go", kNode, "", kBuild, false, true},
    {"node-build-node", kNode, "", kBuild, false, true},
    {"node-build-image", kNode, "", kBuild, false, true},
    {"vorl-dns-resolver", kVorl, "wildcard-resolution", "dalme/hq ADR 0194, ADR 0223", true},
    {"node-hostname", kNode, "", "dalme/hq ADR 0199, ADR 0223"},
    {"node-intrusion-prevention", kNode, "", "dalme/hq ADR 0121"},
    {"node-packet-filter", kNode, "", "dalme/hq ADR 0121"},
    {"node-service-manager", kNode, "", "dalme/hq ADR 0177"},
    {"node-package-manager", kNode, "", "dalme/hq ADR 0207"},
    {"node-container-runtime", kNode, "", "dalme/hq ADR 0166, ADR 0207"},
    {"node-environment", kNode, "", "dalme/hq ADR 0203"},
    {"node-provisioner", kNode, "", "dalme/hq ADR 0349"},
    {"node-login-shell", kNode, "", "dalme/hq ADR 0204"},
    {"node-power", kNode, "", "dalme/hq ADR 0211"},
    {"node-hotkeys", kNode, "", "dalme/hq ADR 0212"},
    {"node-message-bus", kNode, "", "dalme/hq ADR 0215"},
    {"node-backup", kNode, "", "dalme/hq ADR 0214"},
    {"the-private-network", kNode, "", "dalme/hq ADR 0110"},
    {"node-uplink", kNode, "", "dalme/hq ADR 0117"},
    {"node-resolver", kNode, "", "dalme/hq ADR 0247"},
    {"node-nfs-server", kNode, "", "dalme/hq ADR 0263"},
    {"node-mounts", kNode, "", "dalme/hq ADR 0263"},
    {"node-reads", kNode, "", "dalme/hq ADR 0310"},
    {"node-files", kNode, "", "dalme/hq ADR 0394"},
}};

// The rows' positions, for the lists filled in below.
enum : size_t {
  // Counted from zero: eleven rows stand before node-build-go, so it is 11. Nothing ties these
  // numbers to the names, so a row put in or taken out above one of them means changing it here
  // too.
  kController = 0,
  kBuildGo = 11,
  kBuildImage = 13,
  kHostname = 15,
  kHotkeys = 25,
  kBackup = 27,
  kUplink = 29,
  kResolver = 30,
};

// Makes a kind received as text: Shape stays null and Offered stays false.
Receivable received(std::string kind, bool dirs) {
  Receivable r;
  r.Kind = std::move(kind);
  r.Comment = "#";
  r.Dirs = dirs;
  return r;
}

}  // namespace

// Runs inside the initialisation of seatTable()'s static, so nothing called from here may look a
// seat up through seatTable(): entering that initialisation again on the same thread is undefined
// behaviour.
std::vector<Seat> builtinSeats(const Vocabulary& tables) {
  std::vector<Seat> seats;
  seats.reserve(kRows.size() + 11);
  for (const Row& row : kRows) {
    Seat s;
    s.Name = row.name;
    s.Scope = row.scope;
    s.Replicated = row.replicated;
    s.Delivers = row.delivers;
    s.PulledByKind = row.pulledByKind;
    s.Decision = row.decision;
    seats.push_back(std::move(s));
  }

  // From here on seats are reached by row position, which works because the loop pushed exactly
  // one seat per row, in order.
  seats[kController].Emits = {"applied",
                              "refused",
                              "built-before",
                              "condition-raised",
                              "condition-changed",
                              "condition-cleared",
                              "doctor-heartbeat",
                              "secret-replaced",
                              "healer-acted",
                              "rolled-back",
                              "checked",
                              "plan-moved",
                              "sent",
                              "assignment-changed",
                              "declared-config-changed",
                              "predefined-changed",
                              "artifacts-gone",
                              "bucket-deleted"};
  // Each build seat has a list of its own.
  for (size_t i = kBuildGo; i <= kBuildImage; ++i) seats[i].Accepts = {"delivery", "check", "recheck"};
  seats[kHostname].Paths = {{"/etc/hosts", ""}, {"/etc/hostname", ""}};
  // Two seats name this same path. The second field marks node-uplink as the one that steps back
  // for node-resolver, whose own entry leaves it empty.
  seats[kUplink].Paths = {{"/etc/resolv.conf", "node-resolver"}};
  seats[kResolver].Paths = {{"/etc/resolv.conf", ""}};
  seats[kHotkeys].Receives = {received("trigger", false)};
  seats[kBackup].Receives = {received("backup", true), received("data", true)};

  // Appended after the 35 rows, so these seats start at position 35 and the positions used above
  // are not shifted.
  for (Seat& s : graphicalSessionSeats()) seats.push_back(std::move(s));
  // Comes last so that it is handed the whole list, the graphical session's seats included.
  fillSeatVerbs(seats, tables);
  return seats;
}

}  // namespace vorl::sdk::catalogue
