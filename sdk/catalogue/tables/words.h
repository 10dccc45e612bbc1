// The operator's words: which setting keys name a value only the operator
// can know, read from the key alone with the word tables of the vocabulary,
// and which keys are usable at all.
#pragma once

#include <string>
#include <string_view>

namespace vorl::sdk::catalogue {

// The operator's word a setting key names ("admin-passwords" names
// "password", "ssl.cert.file" names "cert-file"), or the empty text. Only
// the key's last word, or its last two, decide; a first word that makes the
// key an amount or a switch ("max-password") clears it.
std::string operatorsWord(std::string_view key);

// Whether "${setting:" key "}" is, taken whole, a setting placeholder: a
// lower-case letter or digit, then lower-case letters, digits, "_", "." or
// "-".
bool usableSettingKey(std::string_view key);

}  // namespace vorl::sdk::catalogue
