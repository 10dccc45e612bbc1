/*
 * Words the asks put to the operator when a version is held, a data-keeping module fails, a
 * recorded module is due to move or a backup fails, and reads a backup ask back. The four builders
 * supply only the texts, the two options and the asking; each ends in assignerAsk, which sets the
 * shared fields and derives the id from the key and the asking. BackupAsk and BackupAskDigest
 * depend on one wording: the first closes the explanation with the composition in parentheses and
 * the second searches for exactly that form, so the two must change together.
 */
#include "internal/assign/asks.h"

#include <utility>
#include <vector>

#include "internal/assign/rules.h"
#include "platform/fmt/fmt.h"
#include "platform/regex/regex.h"
#include "sdk/delivery/ask_keys.h"
#include "sdk/delivery/controller.h"

namespace vorl::assign {

using delivery::AssignerAsk;
using platform::clock::Time;
using platform::fmt::Sprintf;

// The initialiser is positional: ID, Label, Does, Level and an empty Binds. The views are copied
// into strings, so a caller may pass a temporary, as RecordAsk does with its "yes" text.
asks::Option acknowledging(std::string_view id, std::string_view label, std::string_view does) {
  return asks::Option{std::string(id), std::string(label), std::string(does), std::string(asks::Acknowledge), ""};
}

AssignerAsk assignerAsk(std::string_view key, int64_t asking, std::string headline, std::string explanation,
                        asks::Option first, asks::Option second, std::string_view onExpiry, const Time& expires) {
  AssignerAsk a;
  a.Asking = asking;
  // The id is derived from the same asking that is stored in the record above; the same key and
  // asking give the same id again, and a new question under the key needs another number.
  a.Ask.ID = delivery::AskingID(key, asking);
  a.Ask.Headline = std::move(headline);
  a.Ask.Explanation = std::move(explanation);
  a.Ask.Options.reserve(2);
  a.Ask.Options.push_back(std::move(first));
  a.Ask.Options.push_back(std::move(second));
  a.Ask.Who = "operator";
  a.Ask.Expires = expires;
  a.Ask.OnExpiry = onExpiry;
  a.Ask.About = key;
  return a;
}

AssignerAsk HoldAsk(std::string_view key, std::string_view module, std::string_view fp, std::string_view node,
                    std::string_view words, int64_t asking, const Time& now) {
  std::string_view f = shortFP(fp);
  // The module is named three times in the explanation, so the argument order has to follow the
  // placeholders: module, node, version, words, module.
  return assignerAsk(
      key, asking, Sprintf("%s is held at %s", module, f),
      Sprintf("The health check of %s failed on %s at %s (%s), so the assigner holds that version and wants no node "
              "to move to it. It lifts the hold by itself once every node that runs %s runs it healthy; releasing it "
              "lets the wants move to it now.",
              module, node, f, words, module),
      acknowledging("keep", "Keep it held", "the version stays held"),
      acknowledging("release", "Release it", "the version is released and the wants move to it by the rules again"),
      "the version stays held", now.Add(AskLasts));
}

AssignerAsk RestoreAsk(std::string_view key, std::string_view node, std::string_view module, std::string_view fp,
                       std::string_view words, const Time& now) {
  // The asking is fixed at 0, so building this ask again for the same key keeps its id, and only
  // the expiry moves with now.
  return assignerAsk(
      key, 0, Sprintf("%s failed its health check on %s", module, node),
      Sprintf("%s holds data, and its health check failed on %s at %s: %s. Setting it back to the version that ran "
              "healthy would lose the writes made since; leaving it stopped keeps the data as it is.",
              module, node, shortFP(fp), words),
      acknowledging("restore", "Restore it",
                    "the node is set back to the last healthy version and the newer writes are lost"),
      acknowledging("leave-stopped", "Leave it stopped", "the module stays as it is on the node and the data is kept"),
      "the module stays as it is on the node", now.Add(AskLasts));
}

// The phrase completes RecordAsk's sentence "The next one on n1 (version ...)", so each has to
// start with a verb that reads on from there. Only the judgement that nothing could be judged uses
// words.
std::string movePhrase(std::string_view judgement, std::string_view words) {
  if (judgement == delivery::JudgedRecreates) return "recreates a container";
  if (judgement == delivery::JudgedMovesData) return "moves the module's data";
  if (judgement == delivery::JudgedCannot) return "cannot be judged: " + std::string(words);
  return "";
}

AssignerAsk RecordAsk(std::string_view key, std::string_view node, std::string_view module, std::string_view fp,
                      const RecordNeed& need, const Time& now) {
  return assignerAsk(
      key, 0, Sprintf("%s waits for your yes on %s", module, node),
      Sprintf("%s is recorded: a person takes each of its moves. The next one on %s (version %s) %s. The node is told "
              "to apply it only after you say yes.",
              module, node, shortFP(fp), movePhrase(need.Judgement, need.Words)),
      acknowledging("yes", "Yes, move it", "the node is told to apply the new composition of " + std::string(module)),
      acknowledging("no", "No, not now", "the node keeps what it runs"), "the node keeps what it runs",
      now.Add(AskLasts));
}

AssignerAsk BackupAsk(std::string_view key, std::string_view node, std::string_view module, std::string_view fp,
                      std::string_view digest, std::string_view words, int64_t asking, const Time& now) {
  // The failure words are free text, so the digest goes after them and stays the last composition
  // named. It is written as given, and BackupAskDigest finds it only when it is "sha256:" with 64
  // lower-case hex digits.
  return assignerAsk(
      key, asking, Sprintf("The backup of %s failed on %s", module, node),
      Sprintf("The backup before applying %s at %s on %s failed: %s. %s keeps running what it has until you answer. "
              "(composition %s)",
              module, shortFP(fp), node, words, module, digest),
      acknowledging("again", "Back up again", "the node tries the backup again before it applies"),
      acknowledging("skip", "Go on without a backup", "the node applies the new version without a backup"),
      "the module keeps running what it has", now.Add(AskLasts));
}

std::string BackupAskDigest(const AssignerAsk& ask) {
  // Compiled once, on the first call. The outer parentheses are escaped and match literally, while
  // the inner pair captures the digest alone, which is read below as group 1.
  static const platform::regex::Regex backupDigest =
      platform::regex::Regex::MustCompile(R"(\(composition (sha256:[0-9a-f]{64})\))");
  // The ask's own digest closes its explanation; the node's words come
  // before it and may name another composition in the same form.
  std::vector<platform::regex::Match> found = backupDigest.FindAll(ask.Ask.Explanation);
  return found.empty() ? std::string() : std::string(found.back()[1]);
}

int64_t NextBackupAsking(int64_t after) {
  if (after < 0) return 0;
  // Raises 1 to 2 and otherwise counts on: after 0 comes 2, after 1 comes 2, after 9 comes 10.
  return after + 1 < 2 ? 2 : after + 1;
}

std::string BackupAnswerWords(std::string_view option, int64_t asking) {
  // The number shown is one above the stored one, so asking 0 reads as 1 and asking 2 as 3. The
  // option is quoted with escapes, which keeps a quote mark inside it from ending the quoted part.
  return Sprintf("the operator answered %q to the backup ask (asking %d)", option, asking + 1);
}

}  // namespace vorl::assign
