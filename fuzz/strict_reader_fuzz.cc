// Arbitrary bytes through the strict reader and the reader's entry. Every
// text is either returned as a manifest or refused with one of the three
// refusals; the entry gives exactly what the strict reader gives with the
// fallbacks of the same text; a manifest that passes writes back to a text
// that passes again as the same record, but for the marks of the forms. Nothing may crash or trip a
// sanitizer.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/small_stack.h"
#include "sdk/catalogue/document/document.h"
#include "sdk/catalogue/document/predefined.h"
#include "sdk/catalogue/strict_reader.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace catalogue = vorl::sdk::catalogue;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool refusedInWords(const std::string& text) {
  return text.starts_with("this is not a module manifest: ") || text.starts_with("this manifest says \"") ||
         text.starts_with("this manifest cannot be used:\n  - ");
}

void fuzzOne(std::string_view text) {
  auto fallbacks = std::make_shared<const catalogue::PredefinedList>(catalogue::fallbacksOf(text));
  vorl::Result<catalogue::Manifest> read = catalogue::parseManifest(text, fallbacks);
  vorl::Result<catalogue::Manifest> entry = catalogue::ParseManifestForInputs(text);
  require(read.has_value() == entry.has_value());
  if (!read) {
    require(refusedInWords(read.error().Text()));
    require(entry.error().Text() == read.error().Text());
    return;
  }
  require(*entry->predefined == *fallbacks);
  require(catalogue::vocabulary().name.FullMatch(read->Module));

  vorl::Result<std::string> written = catalogue::WriteManifest(*read);
  require(written.has_value());
  vorl::Result<catalogue::Manifest> again = catalogue::parseManifest(*written, fallbacks);
  require(again.has_value());
  // The marks of the settings forms belong to the text, not the record: a
  // config form that declares nothing writes back in the settings form.
  again->forms = read->forms;
  require(*again == *read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vorl::fuzz::runInput(fuzzOne, text);
  return 0;
}
