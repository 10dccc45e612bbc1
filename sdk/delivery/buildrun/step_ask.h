// Step asks: one job asked of a build seat (build a module's artifacts, run
// its checks, or compose manifests with the composer command), the rules an
// ask meets before it is sent, and the subject it is sent on.
//
// The build seat of a language takes asks on one stream per kind: "delivery"
// carries trunk builds alone, "recheck" checks alone, and "check" builds and
// checks of every language and, for the language "go" only, composes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/errors/errors.h"
#include "platform/json/any.h"
#include "platform/json/codec.h"
#include "platform/json/time_codec.h"
#include "sdk/delivery/builder.h"

namespace vorl::sdk::delivery::buildrun {

inline constexpr int64_t StepAskVersion = 1;

inline constexpr std::string_view KindDelivery = "delivery";
inline constexpr std::string_view KindCheck = "check";
inline constexpr std::string_view KindRecheck = "recheck";
inline constexpr std::array<std::string_view, 3> AskKinds = {KindDelivery, KindCheck, KindRecheck};

// Where a job fetches its sources: the seat reads "repository" (owner/name)
// and "commit" (40 lower-case hex digits); other members are carried as
// they are.
using FetchArgs = std::map<std::string, platform::json::Any>;

struct AskArtifact {
  std::string Artifact;
  // Where the artifact comes from; without it the artifact is made from the
  // fetched sources.
  std::string From;

  bool operator==(const AskArtifact&) const = default;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("artifact", &AskArtifact::Artifact),
                        json::Field("from", &AskArtifact::From, json::OmitEmpty));
  }
};

struct BuildJob {
  std::string Module;
  std::string Path;  // the module's directory in the repository
  std::string FP;
  FetchArgs Fetch;
  std::vector<AskArtifact> Artifacts;
  bool Publish = false;
  std::optional<ToolchainUsed> Toolchain;

  bool operator==(const BuildJob&) const = default;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(
        json::Field("module", &BuildJob::Module), json::Field("path", &BuildJob::Path, json::OmitEmpty),
        json::Field("fp", &BuildJob::FP, json::OmitEmpty), json::Field("fetch", &BuildJob::Fetch, json::OmitEmpty),
        json::Field("artifacts", &BuildJob::Artifacts), json::Field("publish", &BuildJob::Publish, json::OmitEmpty),
        json::Field("toolchain", &BuildJob::Toolchain, json::OmitEmpty));
  }
};

struct CheckJob {
  FetchArgs Fetch;
  std::vector<std::string> Levels;  // each "unit" or "integration"
  // Carried to the seat as given.
  bool Kept = false;
  std::string Runner;
  std::string RunnerWhen;
  std::string Run;

  bool operator==(const CheckJob&) const = default;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("fetch", &CheckJob::Fetch), json::Field("levels", &CheckJob::Levels),
                        json::Field("kept", &CheckJob::Kept, json::OmitEmpty),
                        json::Field("runner", &CheckJob::Runner, json::OmitEmpty),
                        json::Field("runner_when", &CheckJob::RunnerWhen, json::OmitEmpty),
                        json::Field("run", &CheckJob::Run, json::OmitEmpty));
  }
};

struct ComposeJob {
  FetchArgs Fetch;
  std::string Dir;      // the directory inside the repository to work in
  std::string Package;  // the package to build and run
  // The composer's request, carried without being interpreted.
  platform::json::Raw Request;
  // Which reading of the manifests the compose is; carried as given.
  std::string Reader;

  bool operator==(const ComposeJob&) const = default;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("fetch", &ComposeJob::Fetch), json::Field("dir", &ComposeJob::Dir),
                        json::Field("package", &ComposeJob::Package), json::Field("request", &ComposeJob::Request),
                        json::Field("reader", &ComposeJob::Reader, json::OmitEmpty));
  }
};

// An ask to a build seat; exactly one of Build, Check and Compose is set.
struct StepAsk {
  int64_t V = 0;
  std::string ID;
  std::string Kind;
  std::string Language;
  std::string Asker;  // the asking module
  platform::clock::Time At;
  std::optional<BuildJob> Build;
  std::optional<CheckJob> Check;
  std::optional<ComposeJob> Compose;

  bool operator==(const StepAsk&) const = default;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("v", &StepAsk::V), json::Field("id", &StepAsk::ID),
                        json::Field("kind", &StepAsk::Kind), json::Field("language", &StepAsk::Language),
                        json::Field("asker", &StepAsk::Asker), json::Field("at", &StepAsk::At),
                        json::Field("build", &StepAsk::Build, json::OmitEmpty),
                        json::Field("check", &StepAsk::Check, json::OmitEmpty),
                        json::Field("compose", &StepAsk::Compose, json::OmitEmpty));
  }
};

// "node-build-" and the language: the seat that builds for it.
std::string BuildSeat(std::string_view language);
// "vorl.seat." build seat ".accept." kind; the language is checked first.
Result<std::string> AskSubject(std::string_view language, std::string_view kind);
// The ask's JSON text: on a copy, "v" 1 and the time in UTC, then its check.
Result<std::string> EncodeStepAsk(const StepAsk& ask);

// The checks, each stopping at its first failure; a job's check names the
// ask by its id.
Status checkAskKind(std::string_view kind);
Status checkFetchArgs(std::string_view askID, const FetchArgs& fetch);
Status checkStepAsk(const StepAsk& ask);
Status checkBuildJob(std::string_view askID, const BuildJob& job);
Status checkCheckJob(std::string_view askID, const CheckJob& job);
Status checkComposeJob(std::string_view askID, const ComposeJob& job);

}  // namespace vorl::sdk::delivery::buildrun
