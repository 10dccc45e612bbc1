/*
 * Sends the module's own requests to the runtime and hands an answer to the thread that waits for
 * it. An asker files a slot under a new id, writes one line and sleeps on the slot; the thread
 * that reads the runtime's lines passes an answer to answered, which finds the slot by id, fills
 * it and wakes the asker. That reader must therefore not be the asking thread itself. makeCurrent
 * puts a channel in service, which live then returns, and closes the served signal. The waiting
 * table, the slots and the output have separate locks.
 */
#include "sdk/host/channel.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "platform/fmt/fmt.h"
#include "platform/json/writer.h"
#include "platform/task/task.h"
#include "sdk/host/internal.h"

namespace vorl::sdk {

namespace fmt = platform::fmt;
using platform::clock::Duration;

// ---- process-wide state ---------------------------------------------------
// Made before main, so they outlast the kit's task group (made later, and
// shut down at exit before them): no task of the kit sees them gone.

namespace {

struct servedState {
  std::mutex mu;
  std::condition_variable cv;
  bool closed = false;
};
servedState servedNow;
servedState& served() { return servedNow; }

struct currentState {
  std::mutex mu;
  std::shared_ptr<channel> ch;
};
currentState currentNow;
currentState& current() { return currentNow; }

std::atomic<int64_t> timeoutNanos{(30 * platform::clock::Second).Nanoseconds()};

}  // namespace

void ServedSignal::Wait() const {
  auto& s = served();
  std::unique_lock lock(s.mu);
  s.cv.wait(lock, [&] { return s.closed; });
}

bool ServedSignal::WaitFor(std::chrono::nanoseconds d) const {
  auto& s = served();
  std::unique_lock lock(s.mu);
  return s.cv.wait_for(lock, d, [&] { return s.closed; });
}

bool ServedSignal::Ready() const {
  auto& s = served();
  std::lock_guard lock(s.mu);
  return s.closed;
}

ServedSignal Served() { return ServedSignal(); }

// Makes ch the channel in service and closes the served signal the first
// time.
void makeCurrent(std::shared_ptr<channel> ch) {
  {
    auto& c = current();
    std::lock_guard lock(c.mu);
    c.ch = std::move(ch);
  }
  // The channel is in place before the signal closes, so a thread woken from Wait finds that
  // live() succeeds.
  auto& s = served();
  {
    std::lock_guard lock(s.mu);
    if (s.closed) return;
    s.closed = true;
  }
  s.cv.notify_all();
}

Result<std::shared_ptr<channel>> live() {
  auto& c = current();
  std::lock_guard lock(c.mu);
  if (!c.ch) return Fail("before Serve: a bundle reaches the bus through the runtime that launched it");
  return c.ch;
}

Duration stateTimeout() { return Duration(timeoutNanos.load()); }
void setStateTimeout(Duration d) { timeoutNanos.store(d.Nanoseconds()); }

// ---- refused ----------------------------------------------------------------

Error refused(int64_t code, std::string message) {
  Error err = code == CodeChanged ? Error::Like(ErrChanged, message) : Error(message);
  return err.WithPayload(std::make_shared<Refused>(code, std::move(message)));
}

// ---- lines ------------------------------------------------------------------
// Keys are written in bytewise order: error, id, jsonrpc, method, params,
// result.

std::string answerLine(std::string_view id, std::string_view result) {
  // id is JSON text here: 7 is written as a number, and a string id must bring its own quotes.
  json::Writer w;
  w.BeginObject();
  w.Key("id");
  (void)w.WriteRaw(id);
  w.Key("jsonrpc");
  w.String("2.0");
  w.Key("result");
  (void)w.WriteRaw(result);
  w.EndObject();
  return w.Take();
}

std::string errorLine(std::string_view id, int64_t code, std::string_view text) {
  json::Writer w;
  w.BeginObject();
  w.Key("error");
  w.BeginObject();
  w.Key("code");
  w.Int(code);
  w.Key("message");
  w.String(text);
  w.EndObject();
  w.Key("id");
  (void)w.WriteRaw(id);
  w.Key("jsonrpc");
  w.String("2.0");
  w.EndObject();
  return w.Take();
}

namespace {

std::string requestLine(std::string_view id, std::string_view method, std::string_view params) {
  json::Writer w;
  w.BeginObject();
  w.Key("id");
  w.String(id);
  w.Key("jsonrpc");
  w.String("2.0");
  w.Key("method");
  w.String(method);
  w.Key("params");
  (void)w.WriteRaw(params);
  w.EndObject();
  return w.Take();
}

}  // namespace

// ---- channel ------------------------------------------------------------------

void channel::say(std::string_view object) {
  std::string line(object);
  line += '\n';
  // Held over the whole loop, since write may take only part of the line. It is not mu, so a
  // blocked write does not keep answered from delivering.
  std::lock_guard lock(wmu_);
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(out_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // dropped; serving goes on
    done += static_cast<size_t>(n);
  }
}

std::string channel::newID() {
  std::lock_guard lock(mu);
  return "bundle-" + std::to_string(++next_);
}

Result<json::Raw> channel::ask(std::string_view method, std::string_view params, Duration timeout) {
  return askAs(newID(), method, params, timeout);
}

Result<json::Raw> channel::askAs(const std::string& id, std::string_view method, std::string_view params,
                                 Duration timeout) {
  auto slot = std::make_shared<answerSlot>();
  {
    std::lock_guard lock(mu);
    // Filed before the line goes out, or a quick answer would find nothing waiting and be dropped.
    // An id still waiting would lose its entry to the new slot, so it must not be reused.
    waiting_[id] = slot;
  }
  say(requestLine(id, method, params));

  // The kit's shutdown ends the wait as well.
  const platform::context::Context kit = platform::task::KitContext();
  platform::context::Stop wake = kit.AfterDone([slot] {
    {
      // Taking the lock, even for nothing, keeps the notify from falling between the asker's check
      // of IsDone and its sleep, where it would be lost.
      std::lock_guard lock(slot->mu);
    }
    slot->cv.notify_all();
  });
  std::optional<message> answer;
  {
    std::unique_lock lock(slot->mu);
    // True on shutdown too; the answer moved out is then empty, and the call fails below as it
    // does after a timeout.
    if (slot->cv.wait_for(lock, timeout.Chrono(), [&] { return slot->answer.has_value() || kit.IsDone(); })) {
      answer = std::move(slot->answer);
    }
  }
  if (!answer) {
    {
      std::lock_guard lock(mu);
      waiting_.erase(id);  // an answer that comes later is dropped
    }
    if (auto err = kit.Err()) return Fail(fmt::Errorf("the runtime did not answer %s: %w", method, *err));
    return Fail(fmt::Sprintf("the runtime did not answer %s in %s", method, timeout.String()));
  }
  // An answer with neither error nor result succeeds with an empty text.
  if (answer->Error) return Fail(refused(answer->Error->Code, answer->Error->Message));
  return std::move(answer->Result);
}

void channel::answered(message m) {
  // The raw id "bundle-2" parses to bundle-2, while a bare 2 is no string and is dropped.
  Result<json::Document> doc = json::ParseWholeView(m.ID.text);
  if (!doc || !doc->Root().IsString()) return;
  std::string id(doc->Root().AsString());
  std::shared_ptr<answerSlot> slot;
  {
    std::lock_guard lock(mu);
    auto it = waiting_.find(id);
    if (it == waiting_.end()) return;
    slot = std::move(it->second);
    // The entry goes with the first answer, so a second one under the same id is dropped.
    waiting_.erase(it);
  }
  {
    std::lock_guard lock(slot->mu);
    slot->answer = std::move(m);
  }
  slot->cv.notify_one();
}

}  // namespace vorl::sdk
