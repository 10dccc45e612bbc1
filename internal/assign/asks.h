// The assigner's own operator asks: a held version (hold), a data-keeping
// module that is not set back (restore), a recorded module's next move
// (record) and a failed backup before applying (backup), each with two
// options that acknowledge and bind no act; and the helpers that read a
// backup ask back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/assign/module.h"
#include "platform/clock/clock.h"
#include "sdk/asks/ask.h"
#include "sdk/delivery/ask_records.h"

namespace vorl::assign {

namespace asks = sdk::asks;

// How long an ask of the assigner stands before its expiry.
inline constexpr platform::clock::Duration AskLasts = 7 * 24 * platform::clock::Hour;

// The ask of a version held after its health check failed on node; words
// are the held record's. asking is the pass's time in whole Unix seconds, so
// every new hold of a key is asked under an id of its own.
delivery::AssignerAsk HoldAsk(std::string_view key, std::string_view module, std::string_view fp, std::string_view node,
                              std::string_view words, int64_t asking, const platform::clock::Time& now);

// The ask whether a data-keeping module that failed on node is set back.
delivery::AssignerAsk RestoreAsk(std::string_view key, std::string_view node, std::string_view module,
                                 std::string_view fp, std::string_view words, const platform::clock::Time& now);

// The ask before a recorded module (or the bus) takes a new composition.
delivery::AssignerAsk RecordAsk(std::string_view key, std::string_view node, std::string_view module,
                                std::string_view fp, const RecordNeed& need, const platform::clock::Time& now);

// The ask after the engine held a module because its backup before applying
// the composition digest failed; words are the node's detail. The digest
// closes the explanation, where BackupAskDigest finds it again.
delivery::AssignerAsk BackupAsk(std::string_view key, std::string_view node, std::string_view module,
                                std::string_view fp, std::string_view digest, std::string_view words, int64_t asking,
                                const platform::clock::Time& now);

// The composition a backup ask was made for: the last "(composition
// <digest>)" of its explanation, "" when it names none.
std::string BackupAskDigest(const delivery::AssignerAsk& ask);

// The asking of the next backup ask after the one numbered after (below 0
// when there is no readable ask yet). Askings 0 and 1 share one id, so the
// second asking is 2.
int64_t NextBackupAsking(int64_t after);

// The words of a want that carries the operator's answer to a backup ask.
std::string BackupAnswerWords(std::string_view option, int64_t asking);

// What a move to a composition does, as the record ask says it: the phrase
// of "recreates", "moves-data" and "cannot-judge" (with the controller's
// words), "" for any other judgement.
std::string movePhrase(std::string_view judgement, std::string_view words);

// An option that acknowledges and binds nothing.
asks::Option acknowledging(std::string_view id, std::string_view label, std::string_view does);

// An ask of the assigner kept under key: the id of its asking, the two
// options in order, for the operator, about the key, not urgent.
delivery::AssignerAsk assignerAsk(std::string_view key, int64_t asking, std::string headline, std::string explanation,
                                  asks::Option first, asks::Option second, std::string_view onExpiry,
                                  const platform::clock::Time& expires);

}  // namespace vorl::assign
