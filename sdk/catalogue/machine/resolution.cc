/*
 * Turns a list of problems into one error that holds both the readable text and the sorted list.
 */
#include "sdk/catalogue/machine/resolution.h"

#include <algorithm>

namespace vorl::sdk::catalogue {

std::string Refusal::Text() const {
  std::string out = "these assignments cannot be applied:";
  for (const std::string& problem : Problems) {
    out += "\n  - ";
    out += problem;
  }
  return out;
}

Error Refuse(Texts problems) {
  std::sort(problems.begin(), problems.end());
  auto refusal = std::make_shared<Refusal>();
  refusal->Problems = std::move(problems);
  // The text is taken before the pointer is moved away.
  return Error(refusal->Text()).WithPayload(std::move(refusal));
}

}  // namespace vorl::sdk::catalogue
