// What a put needs done apart from the pass that steps it: the snapshot of
// the bus's streams by the backup holder on the put's node, the warrant in
// the controller's hand-act log, and the event "put" for every new step.
// The two seat calls run as tasks of their own, so no pass waits for them;
// each records its outcome here and wakes the loop when the pass has
// something to read. Everything is kept per put identity (a new put on the
// same node and module starts afresh), except the last step said, which is
// kept per put key. Nothing is ever removed: it lives as long as the process.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "cmd/vorl-delivery-assigner/caller.h"
#include "cmd/vorl-delivery-assigner/loop.h"
#include "platform/clock/clock.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/task/task.h"
#include "sdk/delivery/put.h"

namespace vorl::assigner {

// How long the backup holder has to report the bus's snapshot, counted from
// just before it is asked; a variable, so tests can shorten it.
extern platform::clock::Duration SnapshotWithin;
// The wait between two looks at the backup holder's report.
extern platform::clock::Duration snapshotLook;

// One put, not its node and module: the key, "@", and the put's time in UTC
// with up to nine fraction digits.
std::string identity(std::string_view key, const sdk::delivery::Put& put);

class PutActs {
 public:
  // Takes the bus's snapshot for a put of node and module: the words of the
  // restore point, or why there is none.
  using SnapshotFn =
      std::function<Result<std::string>(const Context& ctx, const std::string& node, const std::string& module)>;

  // The tasks run until `run` ends or the put acts go, whichever is first;
  // both stop them and wait for them. `snapshot` defaults to snapshotTheBus.
  PutActs(const Context& run, Caller& bus, std::function<void()> wake, LogFn log, SnapshotFn snapshot = {});
  ~PutActs();
  PutActs(const PutActs&) = delete;
  PutActs& operator=(const PutActs&) = delete;

  struct Snap {
    std::string snapped;  // the taken snapshot's words
    bool snapping = false;
    std::string failed;  // the failed snapshot's error words
  };
  // What is known of the put's snapshot.
  Snap state(std::string_view identity) const;
  // Starts the put's snapshot task, at most once in the life of the process;
  // returns at once. The task always wakes the loop when it ends.
  void snap(const std::string& identity, const std::string& node, const std::string& module);
  // Asks node's backup holder for a restore point of module and looks at its
  // report every snapshotLook until SnapshotWithin has passed.
  Result<std::string> snapshotTheBus(const Context& ctx, const std::string& node, const std::string& module);

  // Starts the put's warrant call for the ask id, at most once; returns at
  // once. Its task wakes the loop only when the call failed.
  void warrant(const std::string& identity, const std::string& askID);
  // The error words of the put's failed warrant call; empty when none.
  std::string warrantFailed(std::string_view identity) const;

  // Emits the event "put" for the put under key when its step or words
  // differ from the last said for that key.
  void say(const std::string& key, const sdk::delivery::Put& put);

  // Stops the tasks and waits for them; the destructor does it too.
  void Shutdown();

 private:
  void record(const std::string& identity, const Result<std::string>& outcome);
  void warrantCall(const std::string& identity, const std::string& askID);

  Caller& bus_;
  std::function<void()> wake_;
  LogFn logf_;
  SnapshotFn snapshot_;

  mutable std::mutex mu_;
  std::map<std::string, bool, std::less<>> snapping_;
  std::map<std::string, std::string, std::less<>> snapped_;
  std::map<std::string, std::string, std::less<>> snapNo_;
  std::map<std::string, bool, std::less<>> warranted_;
  std::map<std::string, std::string, std::less<>> warrantNo_;
  std::map<std::string, std::string, std::less<>> said_;

  // The tasks' context: a child of the run's, ended by Shutdown.
  Context ctx_;
  platform::context::CancelFunc cancel_;
  // Declared last: its tasks end before the maps they record into go.
  platform::task::Group tasks_;
};

}  // namespace vorl::assigner
