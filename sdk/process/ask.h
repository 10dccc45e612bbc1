// Reading one ask record of the module from a key-value bucket, by a
// direct read of the newest entry of its key from the bucket's stream.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"
#include "sdk/process/conn.h"

namespace vorl::sdk::process {

// An ask id is one key part: not empty, no ".", "*" or ">".
Status checkAskID(const std::string& id);

// The value of an ask entry as raw JSON: valid JSON as it stands, anything
// else (the empty text too) as a JSON string holding the text.
json::Raw askValueOf(std::string_view data);

}  // namespace vorl::sdk::process
