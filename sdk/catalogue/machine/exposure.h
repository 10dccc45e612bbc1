// The placement settings of one module on one node that say how its
// listening ports meet the world: "expose" (which sources may reach a
// port), "reach" (how far a port reaches, which drives the names composed
// for it), "ports" (the machine port a published container port is moved
// to) and "endpoints" (all of these per named endpoint). Each reader checks
// them against what the manifest declares and stops at the first fault,
// one sentence naming the module first. Layers are read in their order, the
// entries of one setting object in bytewise key order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/any.h"
#include "sdk/catalogue/machine/layer.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// Port to port (a port to the machine port it is given).
using Ports = std::map<int64_t, int64_t>;
// Endpoint name to its listening port.
using EndpointPorts = std::map<std::string, int64_t, std::less<>>;

// One block of the "endpoints" setting.
struct Endpoint {
  // The machine port; 0 when not given.
  int64_t Port = 0;
  // The host label, trimmed.
  std::string Label{};
  // A reach word; empty when not given.
  std::string Reach{};

  bool operator==(const Endpoint&) const = default;
};

// One port a container publishes.
struct publishing {
  int64_t machine = 0;
  int64_t inner = 0;

  // The inner port alone when both are equal, else machine ":" inner.
  std::string String() const;
  bool operator==(const publishing&) const = default;
};

// Port to source ("vorl", "anywhere", "machine" or "local-network").
Result<std::map<int64_t, std::string>> Exposure(const Manifest& m, const std::vector<Layer>& layers);
// Endpoint name to its block, each block gathered over the layers.
Result<std::map<std::string, Endpoint, std::less<>>> Endpoints(const Manifest& m, const std::vector<Layer>& layers);
// Port to reach, from the endpoint blocks and then the "reach" setting.
Result<std::map<int64_t, std::string>> Reaches(const Manifest& m, const std::vector<Layer>& layers);
// The port the module knows (the end it listens on, or the published
// machine port) to the machine port it is given on this node.
Result<Ports> GivenPorts(const Manifest& m, const std::vector<Layer>& layers);

// The port of the first listen whose trimmed name is the trimmed name; none
// for a blank name or no such listen.
std::optional<int64_t> EndpointPort(const Manifest& m, std::string_view name);

// Where the manifest's containers publish a port on the machine.
struct MachinePort {
  int64_t port = 0;
  // The manifest fixes no machine port for it, so one may be assigned.
  bool mayAssign = false;
  bool operator==(const MachinePort&) const = default;
};
MachinePort MachineSide(const Manifest& m, int64_t port);

// Trimmed listen name to port, for every named listen (a later listen of a
// name replaces an earlier one).
EndpointPorts endpointPorts(const Manifest& m);
// The port of the values' "endpoint" when it names one of ports, else their
// "port" when it is a port.
std::optional<int64_t> endpointPortOf(const Values& values, const EndpointPorts& ports);
// Gives values without a "port" the port of the endpoint they name; a
// null values is left alone.
void portOfEndpoint(Values* values, const EndpointPorts& ports);

// A JSON value read as a port: a whole number as it is, any other number
// truncated toward zero. Anything else, and a number beyond the 64-bit
// range, is no port. No range is checked.
std::optional<int64_t> asPort(const json::Any& value);

}  // namespace vorl::sdk::catalogue
