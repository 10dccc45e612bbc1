/*
 * Checks what a manifest declares about upgrades, failure and its zone, and works out the upgrade
 * policy that applies to it. The functions ending in Problems return messages for a person; an
 * empty list means that the section is absent or has nothing to report. DerivedUpgrade does not
 * call them, so it passes on a declared policy word as it stands.
 */
#include "sdk/catalogue/document/policies.h"

#include <algorithm>

#include "platform/fmt/fmt.h"

namespace vorl::sdk::catalogue {

using platform::fmt::Sprintf;
using platform::fmt::TrimSpace;

namespace {

constexpr std::string_view kRoll = "roll";
constexpr std::string_view kTogether = "together";
constexpr std::string_view kRecord = "record";
constexpr std::string_view kIrreplaceable = "irreplaceable";

}  // namespace

// Gives at most one message. A reason made of blanks counts as missing, and "roll" needs none.
Texts upgradeProblems(const Manifest& m) {
  if (!m.Upgrade) return {};
  const UpgradePolicy& u = *m.Upgrade;
  if (u.Policy == kRoll) return {};
  if (u.Policy == kTogether || u.Policy == kRecord) {
    if (!TrimSpace(u.Why).empty()) return {};
    return {
        Sprintf("upgrade %q says why: a module that does not roll out one machine first names the reason a "
                "person reads",
                u.Policy)};
  }
  return {Sprintf("upgrade is %q, %q or %q, not %q", kRoll, kTogether, kRecord, u.Policy)};
}

// The two checks are independent, so an unknown severity without a reason gives two messages.
Texts unhealthyProblems(const Manifest& m) {
  if (!m.Unhealthy) return {};
  const UnhealthyPolicy& u = *m.Unhealthy;
  Texts problems;
  if (u.Severity != "urgent" && u.Severity != "warning") {
    problems.push_back(Sprintf("unhealthy is %q or %q, not %q", "urgent", "warning", u.Severity));
  }
  if (TrimSpace(u.Why).empty()) {
    problems.emplace_back(
        "unhealthy says why: a module that declares how loud its failure is names what people lose while it is "
        "broken");
  }
  return problems;
}

Texts zoneProblems(const Manifest& m) {
  if (!m.Zone) return {};
  const Zone& z = *m.Zone;
  Texts problems;
  if (TrimSpace(z.Name).empty()) problems.push_back(Sprintf("%s declares a zone with no name", m.Module));
  if (!hasListen(m, z.Listen)) {
    problems.push_back(Sprintf("%s declares zone %q answered by listen %q, and has no listen of that name", m.Module,
                               z.Name, z.Listen));
  }
  return problems;
}

bool ProvidesBus(const Manifest& m) {
  return std::any_of(m.Provides.begin(), m.Provides.end(), [](const Offer& o) { return o.Name == "vorl-bus"; });
}

// Describes the first irreplaceable data found, looking at the module's own items, then its
// consumers', then what it keeps with others. The phrase goes into DerivedUpgrade's reason: a
// consumer entry "db" gives "its consumers' db". Empty means none was found.
std::string irreplaceable(const Manifest& m) {
  if (!m.Data) return {};
  for (const DataItem& item : m.Data->Own) {
    if (item.Class == kIrreplaceable) return item.ID;
  }
  for (const auto& [provision, data] : m.Data->Consumers) {
    if (data.Class == kIrreplaceable) return "its consumers' " + provision;
  }
  for (const auto& [provision, data] : m.Data->KeptBy) {
    if (data.Class == kIrreplaceable) return "what it keeps with " + provision;
  }
  return {};
}

// The first rule that matches wins: the bus, then the module's own declaration, then irreplaceable
// data, then "roll". A declared "roll" therefore holds even for a module with irreplaceable data.
// The result carries the policy, where it came from and why.
DerivedUpgradePolicy DerivedUpgrade(const Manifest& m) {
  if (ProvidesBus(m)) {
    return {std::string(kRecord), "the bus",
            "the bus is replaced only as a planned step a person starts (`bus upgrade`): its streams are "
            "snapshotted first and checked after"};
  }
  if (m.Upgrade && !m.Upgrade->Policy.empty()) return {m.Upgrade->Policy, "module", m.Upgrade->Why};
  if (std::string what = irreplaceable(m); !what.empty()) {
    return {std::string(kRecord), "irreplaceable data",
            "it keeps irreplaceable data (" + what +
                "): a rollback cannot undo what a new build does to it, so a person takes each build, after a "
                "backup"};
  }
  return {std::string(kRoll), "default", ""};
}

// An empty name never matches, so zoneProblems also reports a zone that names no listen.
bool hasListen(const Manifest& m, std::string_view name) {
  if (name.empty()) return false;
  return std::any_of(m.Listens.begin(), m.Listens.end(), [&](const Listening& l) { return l.Name == name; });
}

bool UnhealthyIsUrgent(const Manifest& m) { return m.Unhealthy && m.Unhealthy->Severity == "urgent"; }

}  // namespace vorl::sdk::catalogue
