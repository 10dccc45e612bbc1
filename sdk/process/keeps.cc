// The announcement of the states a module keeps: sent as the event "states"
// when the module says so and again after every reconnect, and the guard
// that refuses a state the module did not announce.
#include "platform/fmt/fmt.h"
#include "platform/task/task.h"
#include "sdk/process/conn.h"

namespace vorl::sdk::process {

namespace fmt = vorl::platform::fmt;

Status Conn::remember(const std::vector<announce::State>& states) const {
  announce::States record;
  record.Module = account().Module;
  record.Node = account().Node;
  record.List = states;
  Result<std::string> encoded = announce::Encode(std::move(record));
  if (!encoded) return Fail(encoded.error());
  std::set<std::string> names;
  for (const announce::State& st : states) names.insert(st.Name);
  std::lock_guard lock(s_->mu);
  s_->kept = std::move(names);
  s_->announced = std::move(*encoded);
  return Ok();
}

Status Conn::Keeps(const std::vector<announce::State>& states) const {
  if (Status ok = remember(states); !ok) return ok;
  bool installed;
  {
    std::lock_guard lock(s_->mu);
    installed = std::exchange(s_->reannounces, true);
  }
  if (!installed) {
    // The handler the caller's settings installed runs first. The new one
    // holds the connection's state weakly, since the state owns the client
    // that owns the handler. The announcement goes out on a task of its
    // own, so the client's callback task is not held while it waits for
    // the stream.
    bus::EventHandler previous = nc().ReconnectedHandler();
    std::weak_ptr<Shared> weak = s_;
    nc().SetReconnectedHandler([previous, weak] {
      if (previous) previous();
      std::shared_ptr<Shared> s = weak.lock();
      if (!s) return;
      // No task to send it on: the next reconnect tries again.
      (void)platform::task::Go([s](const Context&) { (void)Conn(s).publishKeeps(); });
    });
  }
  return publishKeeps();
}

Status Conn::publishKeeps() const {
  std::string announcement;
  {
    std::lock_guard lock(s_->mu);
    announcement = s_->announced;
  }
  if (Status sent = Emit("states", sdk::JSONValue::Raw(std::move(announcement))); !sent) {
    return Fail(fmt::Errorf("announcing what %s keeps: %w", account().Module, sent.error()));
  }
  return Ok();
}

Status Conn::refusedUnannounced(const std::string& name) const {
  std::lock_guard lock(s_->mu);
  if (s_->kept && !s_->kept->contains(name)) {
    return Fail(fmt::Sprintf("the state %q is not among the states %s announced it keeps (Conn.Keeps)", name,
                             account().Module));
  }
  return Ok();
}

}  // namespace vorl::sdk::process
