// The JSON layer: parsed values with source spans, the writer, generic
// values and the field-table codec.
#pragma once

#include "platform/json/any.h"
#include "platform/json/codec.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"
