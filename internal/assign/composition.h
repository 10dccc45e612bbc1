// What the composition verdict judges: the trunk of the vorl and one change
// group of the indexer, each as one value the pass fills from its mirror.
// Manifests are shared with the mirror's cache and never changed, so
// copying either value copies no manifest.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/assign/module.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::assign {

// The trunk of the vorl.
struct Vorl {
  // The manifest of every trunk module whose manifest could be read.
  ByName<std::shared_ptr<const catalogue::Manifest>> Manifests;
  // Why, for every trunk module whose manifest could not be read.
  ByName<std::string> Unreadable;
  // Node to the modules assigned to it.
  ByName<std::vector<std::string>> Assigned;
  // Module to its manifest's digest, as the indexer records it.
  ByName<std::string> Digests;
};

// One change group: the pull requests of a merge candidate.
struct Change {
  std::string Group;
  // The heads hash, 12 lower-case hex digits.
  std::string Heads;
  // The group's manifests that could be read.
  ByName<std::shared_ptr<const catalogue::Manifest>> Manifests;
  // Why, for every module of the group whose manifest could not be read.
  ByName<std::string> Unreadable;
  // The modules the group removes from their source.
  std::vector<std::string> Removed;
  // Modules more than one repository defines, with those repositories in
  // ascending order.
  ByName<std::vector<std::string>> Twice;
  // The head commit of the group's pull in the kit's own repository; empty
  // when the group holds none.
  std::string SDKHead;
  // How many modules the merge rebuilds.
  int Rebuilt = 0;
  // Module to its manifest's digest, for every module of the group that has
  // a manifest, readable or not.
  ByName<std::string> Digests;
  // Repository to the head commit of the group's pull in it.
  ByName<std::string> Members;
};

}  // namespace vorl::assign
