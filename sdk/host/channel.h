// The host channel: a module that its host runtime launched talks to the
// runtime over its own standard input and output, one JSON-RPC 2.0 object
// per line each way. This header holds the served signal; the values the
// channel carries are in sdk/wire/values.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "sdk/wire/values.h"

namespace vorl::sdk {

// The served signal: ready once the first ServeOn has made its channel the
// one in service. A plain handle; every copy waits on the same signal.
class ServedSignal {
 public:
  void Wait() const;
  // True when the signal was ready before the time passed.
  bool WaitFor(std::chrono::nanoseconds d) const;
  bool Ready() const;
};

ServedSignal Served();

}  // namespace vorl::sdk
