// How much answering an ask with one of its options authorises.
#pragma once

#include <string>
#include <string_view>

namespace vorl::sdk::asks {

// A level is carried as plain text in every record that holds one, so a level
// this kit does not know still reads, writes and digests as it came; Rank
// tells the known ones apart.
using Level = std::string;

inline constexpr std::string_view Acknowledge = "acknowledge";
inline constexpr std::string_view Approve = "approve";
inline constexpr std::string_view Destroy = "destroy";

// 0 for acknowledge, 1 for approve, 2 for destroy, and 3 for any other text:
// an unknown level is taken as authorising more than anything known.
inline int Rank(std::string_view level) {
  if (level == Acknowledge) return 0;
  if (level == Approve) return 1;
  if (level == Destroy) return 2;
  return 3;
}

}  // namespace vorl::sdk::asks
