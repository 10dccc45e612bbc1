// The buckets the assigner binds, watches and reads, by name, and the tables
// that say which are bound, in what order, and which are watched.
#pragma once

#include <array>
#include <string_view>

#include "sdk/delivery/keys.h"

namespace vorl::assigner {

// The peers' buckets (the names the delivery records give, where they give one).
inline constexpr std::string_view kAssignmentsBucket = "vorl-controller_assignments";
inline constexpr std::string_view kControllerBuildsBucket = sdk::delivery::ControllerBuildsBucket;
inline constexpr std::string_view kGrantsBucket = sdk::delivery::GrantsBucket;
inline constexpr std::string_view kComposedBucket = sdk::delivery::ComposedBucket;
inline constexpr std::string_view kAnswersBucket = sdk::delivery::AnswersBucket;
inline constexpr std::string_view kBuilderBuildsBucket = sdk::delivery::BuilderBuildsBucket;
inline constexpr std::string_view kCandidatesBucket = sdk::delivery::CandidatesBucket;
inline constexpr std::string_view kManifestsBucket = sdk::delivery::ManifestsBucket;
inline constexpr std::string_view kModulesBucket = sdk::delivery::ModulesBucket;
inline constexpr std::string_view kPresenceBucket = sdk::delivery::PresenceBucket;
inline constexpr std::string_view kHaveBucket = sdk::delivery::HaveBucket;
inline constexpr std::string_view kStepsBucket = "vorl-build-go_steps";

// The assigner's own buckets.
inline constexpr std::string_view kAsksBucket = sdk::delivery::AsksBucket;
inline constexpr std::string_view kCompositionsBucket = sdk::delivery::CompositionsBucket;
inline constexpr std::string_view kDifferencesBucket = sdk::delivery::DifferencesBucket;
inline constexpr std::string_view kPutsBucket = sdk::delivery::PutsBucket;
inline constexpr std::string_view kWantsBucket = sdk::delivery::WantsBucket;

// The peers' buckets the assigner binds, in the order they are bound.
inline constexpr std::array<std::string_view, 12> ReadBuckets = {
    kAssignmentsBucket,
    kControllerBuildsBucket,  // read by key only
    kGrantsBucket,
    kComposedBucket,
    kAnswersBucket,
    kBuilderBuildsBucket,
    kCandidatesBucket,
    kManifestsBucket,  // watched for its keys; the manifests are read by key
    kModulesBucket,
    kPresenceBucket,
    kHaveBucket,   // watched with its history
    kStepsBucket,  // bound only, so that a missing one stops the start
};

// The assigner's own buckets, bound after the peers'.
inline constexpr std::array<std::string_view, 5> OwnBuckets = {
    kAsksBucket, kCompositionsBucket, kDifferencesBucket, kPutsBucket, kWantsBucket,
};

// The buckets the follow loop watches, in this order. The puts bucket is
// watched before them and the manifests' keys after them.
inline constexpr std::array<std::string_view, 13> Watched = {
    kAssignmentsBucket,  kGrantsBucket,      kComposedBucket, kAnswersBucket, kBuilderBuildsBucket,
    kCandidatesBucket,   kModulesBucket,     kPresenceBucket, kHaveBucket,    kAsksBucket,
    kCompositionsBucket, kDifferencesBucket, kWantsBucket,
};

}  // namespace vorl::assigner
