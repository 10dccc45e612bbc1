#include "sdk/catalogue/predefined.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace vorl::sdk::catalogue {

namespace {

struct Published {
  std::shared_mutex mu;
  std::shared_ptr<const PredefinedList> list;
};

Published& published() {
  static Published p;
  return p;
}

}  // namespace

std::shared_ptr<const PredefinedList> PublishedPredefined() {
  Published& p = published();
  std::shared_lock lock(p.mu);
  return p.list;
}

void publishPredefined(std::shared_ptr<const PredefinedList> list) {
  Published& p = published();
  std::unique_lock lock(p.mu);
  // The old list is released after the lock, by whichever holder is last.
  std::swap(p.list, list);
}

}  // namespace vorl::sdk::catalogue
