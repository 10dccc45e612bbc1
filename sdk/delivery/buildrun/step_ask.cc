/*
 * Decides whether a step ask may be sent, names the subject it goes on and renders it as JSON.
 * EncodeStepAsk normalises a copy and hands it to checkStepAsk, which settles the id, kind,
 * language, asker and time, then the number of jobs, then which job fits which stream, and last
 * the job's own check. The job checks share checkFetchArgs for the sources. The first failure is
 * the one reported, so the order of the checks decides which message a caller sees.
 */
#include "sdk/delivery/buildrun/step_ask.h"

#include <algorithm>

#include "platform/fmt/fmt.h"
#include "platform/json/value.h"
#include "platform/text/text.h"
#include "sdk/delivery/keys.h"

namespace vorl::sdk::delivery::buildrun {

using platform::fmt::Sprintf;
namespace json = platform::json;

namespace {

// The member key of fetch as a text, or nullptr when it is missing or no text.
const std::string* fetchText(const FetchArgs& fetch, const std::string& key) {
  // The pointer returned leads into the map's own value, so it holds only while that member stays
  // in fetch unchanged.
  auto it = fetch.find(key);
  if (it == fetch.end() || it->second.Kind() != json::Kind::String) return nullptr;
  return &it->second.AsString();
}

}  // namespace

std::string BuildSeat(std::string_view language) { return "node-build-" + std::string(language); }

Status checkAskKind(std::string_view kind) {
  if (std::find(AskKinds.begin(), AskKinds.end(), kind) == AskKinds.end()) {
    return Fail(Sprintf("delivery: the ask kind %q is not delivery, check or recheck", kind));
  }
  return Ok();
}

Result<std::string> AskSubject(std::string_view language, std::string_view kind) {
  VORL_RETURN_IF_ERROR(checkAskLanguage(language));
  VORL_RETURN_IF_ERROR(checkAskKind(kind));
  return "vorl.seat." + BuildSeat(language) + ".accept." + std::string(kind);
}

Status checkFetchArgs(std::string_view askID, const FetchArgs& fetch) {
  const std::string* repository = fetchText(fetch, "repository");
  if (repository == nullptr || repository->find('/') == std::string::npos) {
    return Fail(Sprintf("delivery: the ask %s fetches no repository <owner>/<name>", askID));
  }
  const std::string* commit = fetchText(fetch, "commit");
  if (commit == nullptr || !askCommitOK(*commit)) {
    return Fail(Sprintf("delivery: the ask %s fetches no full commit", askID));
  }
  return Ok();
}

Status checkBuildJob(std::string_view askID, const BuildJob& job) {
  if (Status st = checkName("module", job.Module); !st) return st;
  if (job.Artifacts.empty()) return Fail(Sprintf("delivery: the build ask %s names no artifact", askID));
  for (const auto& a : job.Artifacts) {
    if (Status st = checkName("artifact", a.Artifact); !st) return st;
  }
  // Artifacts that all come from elsewhere need nothing fetched.
  bool fromSource =
      std::any_of(job.Artifacts.begin(), job.Artifacts.end(), [](const AskArtifact& a) { return a.From.empty(); });
  // One artifact with an empty From is enough to need a path and fetch arguments: "image" from "x"
  // beside a "bin" without From needs both, "image" from "x" alone needs neither.
  if (!fromSource) return Ok();
  if (job.Path.empty()) {
    return Fail(Sprintf("delivery: the build ask %s names no directory (path) for the module %s", askID, job.Module));
  }
  return checkFetchArgs(askID, job.Fetch);
}

Status checkCheckJob(std::string_view askID, const CheckJob& job) {
  if (job.Levels.empty()) return Fail(Sprintf("delivery: the check ask %s names no level", askID));
  for (const auto& level : job.Levels) {
    if (Status st = checkLevel(level); !st) return st;
  }
  return checkFetchArgs(askID, job.Fetch);
}

Status checkComposeJob(std::string_view askID, const ComposeJob& job) {
  if (Status st = checkFetchArgs(askID, job.Fetch); !st) return st;
  const std::string& dir = job.Dir;
  // CleanPath must leave the text unchanged, which refuses "a/../b" and "tools/". "/tools", ".."
  // and "../tools" have nothing to clean away, so they need tests of their own. "." passes.
  if (dir.empty() || dir != platform::text::CleanPath(dir) || dir.starts_with("/") || dir == ".." ||
      dir.starts_with("../")) {
    return Fail(
        Sprintf("delivery: the compose ask %s names no clean directory inside the repository (%q)", askID, dir));
  }
  if (job.Package.empty()) return Fail(Sprintf("delivery: the compose ask %s names no package to build", askID));
  const std::string& request = job.Request.text;
  // Parsing alone would let "[{}]" through, so the text must also open with a brace. That refuses
  // leading space too, while "{} " with a trailing space passes.
  if (!request.starts_with("{") || !json::ParseWholeView(request)) {
    return Fail(Sprintf("delivery: the compose ask %s holds no request object", askID));
  }
  return Ok();
}

Status checkStepAsk(const StepAsk& ask) {
  if (Status st = checkAskID(ask.ID); !st) return st;
  if (Status st = checkAskKind(ask.Kind); !st) return st;
  if (Status st = checkAskLanguage(ask.Language); !st) return st;
  if (Status st = checkName("asker", ask.Asker); !st) return st;
  if (ask.At.IsZero()) return Fail(Sprintf("delivery: the ask %s names no time", ask.ID));
  // Each optional counts as 0 or 1. The dispatch at the end relies on the sum being 1: once Build
  // and Compose are ruled out, Check must be set and can be dereferenced.
  const int jobs = int(ask.Build.has_value()) + int(ask.Check.has_value()) + int(ask.Compose.has_value());
  if (jobs != 1) return Fail(Sprintf("delivery: the ask %s holds a build, a check or a compose, exactly one", ask.ID));
  if (ask.Compose && !(ask.Kind == KindCheck && ask.Language == "go")) {
    return Fail(Sprintf("delivery: the ask %s is a compose, which the Go seat's check stream alone carries", ask.ID));
  }
  if (ask.Build && ask.Kind == KindRecheck) {
    return Fail(Sprintf("delivery: the ask %s is a build on the recheck stream, which carries checks alone", ask.ID));
  }
  if (ask.Check && ask.Kind == KindDelivery) {
    return Fail(
        Sprintf("delivery: the ask %s is a check on the delivery stream, which carries trunk builds alone", ask.ID));
  }
  if (ask.Check && ask.Language == "image") {
    return Fail(Sprintf("delivery: the ask %s is a check of an image, which has no tests", ask.ID));
  }
  if (ask.Build) return checkBuildJob(ask.ID, *ask.Build);
  if (ask.Compose) return checkComposeJob(ask.ID, *ask.Compose);
  return checkCheckJob(ask.ID, *ask.Check);
}

Result<std::string> EncodeStepAsk(const StepAsk& ask) {
  // Version and time are set before the check, so the caller's own V has no say and the ask passed
  // in stays as it is.
  StepAsk copy = ask;
  copy.V = StepAskVersion;
  copy.At = copy.At.UTC();
  VORL_RETURN_IF_ERROR(checkStepAsk(copy));
  return json::Marshal(copy);
}

}  // namespace vorl::sdk::delivery::buildrun
