// Arbitrary bytes through the decoders of the records the builder, the
// controller and the indexer write, and through their key parsers. None may
// crash; a record that decodes must write and read back to itself through
// its field table, and a key that parses must be built again from its parts,
// byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/json/codec.h"
#include "sdk/delivery/builder.h"
#include "sdk/delivery/candidate.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/keys.h"
#include "sdk/delivery/manifest.h"
#include "sdk/delivery/module.h"

namespace {

using namespace vorl::sdk::delivery;
namespace json = vorl::platform::json;

void require(bool ok) {
  if (!ok) std::abort();
}

template <class Decode>
void roundTrip(std::string_view bytes, Decode decode) {
  auto got = decode(bytes);
  if (!got) return;
  auto written = json::Marshal(*got);
  require(written.has_value());
  auto back = decode(*written);
  require(back.has_value() && *back == *got);
}

void buildRecord(std::string_view bytes) {
  BuildRecord got;
  if (!json::Unmarshal(bytes, got)) return;
  (void)got.IsTrunkBuild();
  BuildRecord back;
  auto written = json::Marshal(got);
  require(written.has_value() && json::Unmarshal(*written, back).has_value() && back == got);
}

void keys(std::string_view key) {
  if (auto composed = ParseComposedKey(key)) {
    auto built = composed->isNode ? HaveNodeKey(composed->node)
                                  : ComposedKey(composed->node, composed->module, composed->fingerprint);
    require(built && *built == key);
  }
  if (auto module = ParseModulesKey(key)) require(*module == key);
  if (auto manifest = ManifestsKey(key)) require(*manifest == key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  roundTrip(bytes, DecodeBuilderBuild);
  if (auto b = DecodeBuilderBuild(bytes)) (void)b->Referenced();
  roundTrip(bytes, DecodeComposedDigest);
  roundTrip(bytes, DecodeControllerGrant);
  if (auto g = DecodeControllerGrant(bytes)) (void)g->NamesNode("oak", "shop");
  roundTrip(bytes, DecodeManifest);
  roundTrip(bytes, DecodeCandidate);
  roundTrip(bytes, DecodeModule);
  buildRecord(bytes);
  if (size <= 512) keys(bytes);
  return 0;
}
