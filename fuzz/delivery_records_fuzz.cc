// Arbitrary bytes through every decoder of the assigner's and the nodes'
// delivery records and through the key parsers. None may crash; a record
// that decodes must encode and decode back to itself, and a key that parses
// must be built again from its parts, byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/delivery/composition.h"
#include "sdk/delivery/envelope.h"
#include "sdk/delivery/have.h"
#include "sdk/delivery/keys.h"
#include "sdk/delivery/put.h"
#include "sdk/delivery/want.h"

namespace {

using namespace vorl::sdk::delivery;

void require(bool ok) {
  if (!ok) std::abort();
}

template <class R, class Decode, class Encode>
void roundTrip(std::string_view bytes, Decode decode, Encode encode) {
  auto got = decode(bytes);
  if (!got) return;
  auto again = encode(*got);
  require(again.has_value());
  auto back = decode(*again);
  require(back.has_value() && *back == *got);
}

void keys(std::string_view key) {
  if (auto have = ParseHaveKey(key)) {
    auto built = have->isNode ? HaveNodeKey(have->node) : HaveKey(have->node, have->module);
    require(built && *built == key);
  }
  if (auto want = ParseWantKey(key)) {
    auto built = WantKey(want->node, want->module);
    require(built && *built == key);
  }
  if (auto build = ParseBuilderBuildKey(key)) {
    auto built = BuilderBuildKey(build->module, build->fingerprint);
    require(built && *built == key);
  }
  if (auto presence = ParsePresenceKey(key)) {
    auto built =
        presence->node.empty() ? PresencePartKey(presence->part, presence->instance) : PresenceNodeKey(presence->node);
    require(built && *built == key);
  }
  if (auto name = UnescapeName(key)) require(UnescapeName(EscapeName(*name)) == *name);
  if (auto group = parseGroupKey(key)) require(groupKey(*group).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)checkVersion(bytes);
  roundTrip<Want>(bytes, DecodeWant, EncodeWant);
  roundTrip<NodeWant>(bytes, DecodeNodeWant, EncodeNodeWant);
  roundTrip<Held>(bytes, DecodeHeld, EncodeHeld);
  roundTrip<CompositionVerdict>(bytes, DecodeCompositionVerdict, EncodeCompositionVerdict);
  roundTrip<Put>(bytes, DecodePut, EncodePut);
  // Only read here: written back through their field tables.
  auto marshal = [](const auto& record) { return vorl::platform::json::Marshal(record); };
  roundTrip<Have>(bytes, DecodeHave, marshal);
  roundTrip<Presence>(bytes, DecodePresence, marshal);
  if (size <= 512) keys(bytes);
  return 0;
}
