// A scripted host runtime for the tests: it serves the module over two
// pipes with ServeOn on a thread of its own, sends the lines a test gives,
// answers the module's own requests through a responder, and queues every
// other line the module writes.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/json/value.h"
#include "sdk/host/internal.h"
#include "sdk/host/serve.h"

namespace vorl::sdk::hosttest {

using namespace std::chrono_literals;

// One of the module's own requests, as the host read it.
struct OwnRequest {
  std::string id;
  std::string method;
  std::string params;  // raw JSON text
};

// Gives the answer line for an own request, or none to queue it like any
// other line.
using Responder = std::function<std::optional<std::string>(const OwnRequest&)>;

// {"id":<id>,"result":<result>}
inline std::string ResultFor(const OwnRequest& r, std::string_view result) {
  return "{\"id\":\"" + r.id + "\",\"jsonrpc\":\"2.0\",\"result\":" + std::string(result) + "}";
}
inline std::string ErrorFor(const OwnRequest& r, int64_t code, std::string_view message) {
  return "{\"id\":\"" + r.id + "\",\"jsonrpc\":\"2.0\",\"error\":{\"code\":" + std::to_string(code) +
         ",\"message\":\"" + std::string(message) + "\"}}";
}

class ScriptedHost {
 public:
  explicit ScriptedHost(std::vector<Tool> tools = {}, std::string name = "") {
    int toModule[2], fromModule[2];
    if (::pipe(toModule) != 0 || ::pipe(fromModule) != 0) ADD_FAILURE() << "no pipes";
    hostWrite_ = toModule[1];
    moduleRead_ = toModule[0];
    moduleWrite_ = fromModule[1];
    hostRead_ = fromModule[0];
    server_ = std::thread([this, tools = std::move(tools), name = std::move(name)]() mutable {
      Status st = ServeOn(name, std::move(tools), moduleRead_, moduleWrite_);
      std::lock_guard lock(mu_);
      served_ = st;
      cv_.notify_all();
    });
    reader_ = std::thread([this] { readModule(); });
    // The channel is current once the served signal is up and the server
    // thread has swapped it in; wait until a request path works.
    waitCurrent();
  }

  ~ScriptedHost() {
    Close();
    if (server_.joinable()) server_.join();
    ::close(moduleRead_);
    ::close(moduleWrite_);
    if (reader_.joinable()) reader_.join();
    ::close(hostRead_);
  }

  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  void Respond(Responder r) {
    std::lock_guard lock(mu_);
    responder_ = std::move(r);
  }

  // Writes bytes to the module's input as they are.
  void SendRaw(std::string_view bytes) {
    std::lock_guard lock(sendMu_);
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(hostWrite_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void Send(std::string_view line) { SendRaw(std::string(line) + "\n"); }

  // The next line the module wrote that no responder took.
  std::optional<std::string> Next(std::chrono::milliseconds within = 5s) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, within, [&] { return !lines_.empty(); })) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }
  // No line within the time.
  bool Quiet(std::chrono::milliseconds within = 200ms) {
    std::unique_lock lock(mu_);
    return !cv_.wait_for(lock, within, [&] { return !lines_.empty(); });
  }

  // Ends the module's input.
  void Close() {
    std::lock_guard lock(sendMu_);
    if (hostWrite_ >= 0) ::close(hostWrite_);
    hostWrite_ = -1;
  }
  // ServeOn's outcome once it returned.
  std::optional<Status> Outcome(std::chrono::milliseconds within = 5s) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, within, [&] { return served_.has_value(); });
    return served_;
  }

 private:
  void waitCurrent() {
    // ServeOn makes its channel current before it reads a line, so a ping
    // that comes back proves the channel of this host is in service. Lines
    // the module wrote meanwhile stay queued.
    Send(R"({"id":"ready","method":"ping"})");
    const std::string ready = R"({"id":"ready","jsonrpc":"2.0","result":{}})";
    std::unique_lock lock(mu_);
    auto found = [&] { return std::find(lines_.begin(), lines_.end(), ready); };
    if (!cv_.wait_for(lock, 5s, [&] { return found() != lines_.end(); })) {
      ADD_FAILURE() << "the module never served";
      return;
    }
    lines_.erase(found());
  }

  void readModule() {
    lineReader lines(hostRead_);
    for (;;) {
      auto line = lines.Next();
      if (!line || !*line) return;
      std::string text(**line);
      std::optional<std::string> reply;
      {
        Responder r;
        {
          std::lock_guard lock(mu_);
          r = responder_;
        }
        if (r) {
          if (auto req = ownRequest(text)) reply = r(*req);
        }
      }
      if (reply) {
        Send(*reply);
        continue;
      }
      std::lock_guard lock(mu_);
      lines_.push_back(std::move(text));
      cv_.notify_all();
    }
  }

  static std::optional<OwnRequest> ownRequest(const std::string& text) {
    auto doc = platform::json::ParseWhole(text);
    if (!doc) return std::nullopt;
    const auto* id = doc->Root().Find("id");
    const auto* method = doc->Root().Find("method");
    if (id == nullptr || method == nullptr || !id->IsString()) return std::nullopt;
    const auto* params = doc->Root().Find("params");
    return OwnRequest{std::string(id->AsString()), std::string(method->AsString()),
                      params ? std::string(params->Raw()) : std::string()};
  }

  int hostWrite_ = -1, moduleRead_ = -1, moduleWrite_ = -1, hostRead_ = -1;
  std::thread server_, reader_;
  std::mutex sendMu_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  Responder responder_;
  std::optional<Status> served_;
};

// Shortens the own requests' time-out for one test.
class ShortTimeout {
 public:
  explicit ShortTimeout(platform::clock::Duration d) : old_(stateTimeout()) { setStateTimeout(d); }
  ~ShortTimeout() { setStateTimeout(old_); }

 private:
  platform::clock::Duration old_;
};

}  // namespace vorl::sdk::hosttest
