// The assigner's conditions on the operator channel: a held version (and its
// lift), a node on neither list, and a failed backup. Each is keyed so that
// its raising and its clearing meet under one key, with the module as the
// subject and the node as its machine.
#pragma once

#include <string>
#include <string_view>

#include "internal/assign/module.h"
#include "sdk/asks/condition.h"

namespace vorl::assign {

namespace asks = sdk::asks;

// The publisher's own prefix of every condition key.
inline constexpr std::string_view ConditionKeyPrefix = "vorl-delivery-assigner.";

// The condition of version fp of the module held after its health check
// failed on node with words. needsYou says the operator is asked to restore
// a data-keeping module on the node; a node that wanted the version is set
// back otherwise. Cleared, only the key, subject and state are set.
asks::Condition HeldCondition(std::string_view module, std::string_view fp, std::string_view node,
                              std::string_view words, bool raised, bool needsYou);

// The held condition of fp cleared because the hold lifted by itself.
asks::Condition LiftedCondition(std::string_view module, std::string_view fp);

// The condition of a node the module is assigned to that holds no want for
// it, with the rule that holds its first want back. Cleared, it says the
// node has a want again.
asks::Condition NeitherCondition(std::string_view node, std::string_view module, const Holding& holding, bool raised);

// The condition of a backup before applying fp that failed on node, with
// the node's words.
asks::Condition BackupCondition(std::string_view node, std::string_view module, std::string_view fp,
                                std::string_view words, bool raised);

}  // namespace vorl::assign
