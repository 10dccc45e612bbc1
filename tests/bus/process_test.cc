// A process's own bus connection against a real nats-server: connecting,
// the refusal watch, tool and seat calls, and the pinned TLS certificate.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <thread>

#include "platform/crypto/crypto.h"
#include "platform/fmt/fmt.h"
#include "sdk/process/conn.h"
#include "tests/bus/account_test_util.h"
#include "tests/bus/assertions.h"
#include "tests/bus/server.h"
#include "tests/support/eventually.h"

namespace vorl::tests::bus {
namespace {

namespace fs = std::filesystem;
namespace process = vorl::sdk::process;
using namespace std::chrono_literals;
using pbus::Context;
using platform::context::WithCancel;
using platform::context::WithTimeout;
using process::Conn;

// ---- connecting and the refusal watch ---------------------------------------

TEST(ProcessConnect, WrongPasswordNamesTheUser) {
  process::Account a = AccountOf(Shared(), "admin");
  a.Password = "wrong";
  auto c = process::Connect(a);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Text(), "connecting the process account admin: Authorization Violation");
}

// The reply subject can be read only where the request arrives, so a second connection plays the
// responder: it hands the subject out through the promise and also answers, since Request would
// otherwise wait for a reply.
TEST(ProcessConnect, RepliesComeUnderTheAccountsInbox) {
  ASSERT_OK_AND_ASSIGN(responder, Shared().Connect("admin"));
  std::promise<std::string> reply;
  std::once_flag once;
  ASSERT_OK_AND_ASSIGN(sub, responder.Subscribe("who.asks", [&, responder](const pbus::Msg& m) {
    // A promise takes one value and a second set_value throws, so a repeated message must not
    // reach it.
    std::call_once(once, [&] { reply.set_value(std::string(m.Reply())); });
    (void)responder.Publish(std::string(m.Reply()), "{}");
  }));
  // The subscription has to be known to the server before the other connection sends its request;
  // without the round trip the request could meet no responders.
  ASSERT_TRUE(responder.Flush(Context()));
  ASSERT_OK_AND_ASSIGN(conn, process::Connect(AccountOf(Shared(), "n1.caller.p1")));
  ASSERT_TRUE(conn.nc().Request(Context(), "who.asks", ""));
  // The responder sets the promise before it publishes, so after a successful Request this get
  // does not block. The closing dot is part of the check: an inbox of n1.caller.p10 would not
  // match.
  EXPECT_TRUE(reply.get_future().get().starts_with("_INBOX.n1.caller.p1.")) << "reply subject";
  conn.Close();
  responder.Close();
}

// The bus refuses the limited account's stream-information request of the
// bucket "secret": the waiting bind ends at once with the refusal as its
// context's cause, and the caller's own error handler still hears of it,
// after the watch has acted.
TEST(ProcessConnect, RefusedPublishEndsTheWaitingOperation) {
  // The client may call the handler again after the test has returned (the
  // refused bind goes on in the background), so what it touches lives on
  // the heap with the handler.
  struct Heard {
    std::promise<bool> watchActedFirst;
    std::once_flag once;
    std::mutex mu;
    Context registered;
  };
  // Handler and test share ownership through the captured pointer, so a late call still finds the
  // promise and the mutex alive.
  auto heard = std::make_shared<Heard>();
  process::Setting ownHandler = [heard](pbus::Options& o) {
    o.OnError([heard](const Error& e) {
      if (!pbus::IsNotPermitted(e)) return;
      // The test thread writes registered further down while the client may call this handler from
      // a thread of its own; the mutex orders the two.
      std::lock_guard lock(heard->mu);
      // The value is true when the watched context was already done as this handler ran, which
      // shows that the watch acts first. A retried request can be refused again, hence call_once
      // around the promise.
      std::call_once(heard->once, [&] { heard->watchActedFirst.set_value(heard->registered.IsDone()); });
    });
  };
  ASSERT_OK_AND_ASSIGN(conn, process::Connect(AccountOf(Shared(), "limited"), {ownHandler}));
  ASSERT_OK_AND_ASSIGN(js, conn.nc().JetStreamContext());

  // A key-value bucket lives in a stream named KV_ and the bucket's name, and binding asks for
  // that stream's information. The watch compares subjects, so this string has to equal the one
  // the client publishes on.
  const std::string subject = "$JS.API.STREAM.INFO.KV_secret";
  // The registration must come before the bind: a refusal that arrives while nobody waits on its
  // subject cancels nothing.
  auto [ctx, done] = conn.withRefusal(Context(), subject);
  {
    // The context is stored before the bind publishes; otherwise the handler could look at an
    // empty default context and report that the watch had not acted.
    std::lock_guard lock(heard->mu);
    heard->registered = ctx;
  }
  auto start = std::chrono::steady_clock::now();
  auto kv = js.BindKeyValue(ctx, "secret");
  ASSERT_FALSE(kv);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // An assertion, not an expectation, because the next lines dereference the cause.
  ASSERT_TRUE(ctx.Cause());
  EXPECT_TRUE(Is(*ctx.Cause(), process::errPermissionRefused));
  EXPECT_EQ(ctx.Cause()->Text(), "the bus refused this account's publish");
  done();
  auto fut = heard->watchActedFirst.get_future();
  // The wait has a limit so that a handler which is never called fails the test instead of
  // blocking it in get.
  ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(fut.get());
  conn.Close();
}

// Makes a permission violation with a text of choice. The failure is copied from the client's own
// NotPermitted error, so its kind is still recognised and the shared original stays untouched; the
// new text carries the subject that publishRefused reads.
Error permissionError(const std::string& text) {
  auto f = std::make_shared<pbus::Failure>(*pbus::FailureOf(pbus::NotPermitted()));
  f->text = text;
  return Error(text).WithPayload(f);
}

// Feeds publishRefused errors made by hand, so each form of the text can be tried without the
// server refusing anything. Two registrations share one subject and a third differs from it in the
// last letter, which shows both the grouping and the limits of a match.
TEST(ProcessConnect, RefusalWatchRegistrations) {
  ASSERT_OK_AND_ASSIGN(conn, process::Connect(AccountOf(Shared(), "admin")));
  const std::string s = "$JS.API.STREAM.INFO.KV_x";
  auto [a, doneA] = conn.withRefusal(Context(), s);
  auto [b, doneB] = conn.withRefusal(Context(), s);
  auto [other, doneOther] = conn.withRefusal(Context(), "$JS.API.STREAM.INFO.KV_y");

  // Not a permission violation, no subject in it, or a subject nobody waits on.
  EXPECT_FALSE(conn.publishRefused(Error("Permissions Violation for Publish to \"" + s + "\"")));
  // Same subject and same kind of error, but it refuses a subscription; a waiting publish must not
  // end because of it.
  EXPECT_FALSE(conn.publishRefused(permissionError("Permissions Violation for Subscription to \"" + s + "\"")));
  EXPECT_FALSE(conn.publishRefused(permissionError("Permissions Violation for Publish to \"nobody.waits\"")));
  EXPECT_FALSE(a.IsDone());

  // One refusal ends both waits on the subject, matched without regard to case.
  EXPECT_TRUE(conn.publishRefused(permissionError("permissions violation for publish to \"" + s + "\"")));
  for (const Context& c : {a, b}) {
    ASSERT_TRUE(c.Cause());
    EXPECT_TRUE(Is(*c.Cause(), process::errPermissionRefused));
  }
  // Refusals work per subject: KV_x was refused, so the wait on KV_y goes on until its own done.
  EXPECT_FALSE(other.IsDone());
  // Their map is gone: the same refusal again cancels nothing.
  EXPECT_FALSE(conn.publishRefused(permissionError("Permissions Violation for Publish to \"" + s + "\"")));

  // A registration after the refusal waits normally in a fresh map.
  auto [c, doneC] = conn.withRefusal(Context(), s);
  EXPECT_FALSE(c.IsDone());
  // Done after a refusal only cancels; the refusal stays the cause.
  doneA();
  EXPECT_TRUE(Is(*a.Cause(), process::errPermissionRefused));
  // Done of a live registration cancels without a cause and unregisters.
  doneC();
  EXPECT_TRUE(Is(*c.Cause(), platform::context::ErrCanceled));
  EXPECT_FALSE(conn.publishRefused(permissionError("Permissions Violation for Publish to \"" + s + "\"")));
  doneB();
  doneOther();
  {
    // By now a and b have left with the refusal, c and other through their done, so no empty map
    // may stay behind for either subject. The map is shared with the connection's callbacks and is
    // read under its mutex.
    std::lock_guard lock(conn.shared().mu);
    EXPECT_TRUE(conn.shared().pending.empty());
    // Four registrations (a, b, other and c) leave the counter at 4 although none is pending:
    // numbers are not given back, so a late done cannot hit somebody else's entry.
    EXPECT_EQ(conn.shared().next, 4u);
  }
  conn.Close();
}

// ---- tool and seat calls ---------------------------------------------------------

class Calls : public ::testing::Test {
 protected:
  // The responder is the admin, the caller under test is n1.caller.p1. CallTimeout is a global
  // that tests shorten, so its value is kept here for TearDown.
  void SetUp() override {
    auto r = Shared().Connect("admin");
    ASSERT_TRUE(r) << r.error().Text();
    responder_ = *r;
    auto c = process::Connect(AccountOf(Shared(), "n1.caller.p1"));
    ASSERT_TRUE(c) << c.error().Text();
    conn_ = *c;
    saved_ = process::CallTimeout;
  }
  // Restores the global timeout so that one test's short limit does not reach the next. A test may
  // have closed conn_ already, so Close has to bear a second call.
  void TearDown() override {
    for (auto& s : subs_) (void)s.Unsubscribe();
    process::CallTimeout = saved_;
    conn_.Close();
    responder_.Close();
  }
  // Answers every request on subject with `answer` (nothing when empty) and
  // remembers the bodies it was sent.
  void answer(const std::string& subject, const std::string& answer) {
    auto sub = responder_.Subscribe(subject, [this, answer, r = responder_](const pbus::Msg& m) {
      {
        // The body is stored before the reply goes out, so once a call has returned its body is in
        // bodies_. The lock ends with the inner block and is not held while publishing.
        std::lock_guard lock(mu_);
        bodies_.emplace_back(m.Data());
      }
      // With an empty answer the subject has a listener that stays silent: the caller then runs
      // into its timeout, not into "no responders".
      if (!answer.empty()) (void)r.Publish(std::string(m.Reply()), answer);
    });
    ASSERT_TRUE(sub) << sub.error().Text();
    subs_.push_back(*sub);
    // Makes the subscription known to the server before the test calls; a call that came sooner
    // would find no listener and take the fallback.
    ASSERT_TRUE(responder_.Flush(Context()));
  }
  std::vector<std::string> bodies() {
    std::lock_guard lock(mu_);
    return bodies_;
  }

  pbus::Connection responder_;
  Conn conn_;
  std::vector<pbus::Subscription> subs_;
  std::mutex mu_;
  std::vector<std::string> bodies_;
  platform::context::Duration saved_{};
};

// The key a.b.c becomes module a and tool b.c, and the caller's name is the last token, with its
// dots written as ~ so that it stays one token. Both subjects have a listener here, so a wrong
// choice would show as "fallback".
TEST_F(Calls, CalledSubjectCarriesTheCallerToken) {
  answer("vorl.mod.a.call.b.c.n1~caller~p1", R"({"result": {"x": [1, 2]}, "node": "n7", "more": 1})");
  answer("vorl.mod.a.tool.b.c", R"({"result":"fallback"})");
  ASSERT_OK_AND_ASSIGN(got, conn_.Call("a.b.c", process::json::Raw{R"({ "q" : [1, 2] })"}));
  EXPECT_EQ(got.text, R"({"x": [1, 2]})");
  ASSERT_OK_AND_ASSIGN(noBody, conn_.Call("a.b.c"));
  // The request body arrives without its spaces, while the result above kept its own. A call
  // without a body sends null. Two entries for two calls also show that the fallback was not asked
  // in addition.
  EXPECT_EQ(bodies(), (std::vector<std::string>{R"({"q":[1,2]})", "null"}));
}

// Only the .tool. subjects have listeners, so the first request meets no responders and the call
// goes on to the second: seat:x.y.z ends at vorl.seat.x.tool.y.z. CallOn adds the node as the last
// token, as in take.n2.
TEST_F(Calls, FallbackWhenNothingSubscribesToTheCalledSubject) {
  answer("vorl.seat.x.tool.y.z", R"({"result":true})");
  answer("vorl.seat.backup.tool.take.n2", R"({"result":"from n2"})");
  ASSERT_OK_AND_ASSIGN(seat, conn_.Call("seat:x.y.z"));
  EXPECT_EQ(seat.text, "true");
  ASSERT_OK_AND_ASSIGN(onNode, conn_.CallOn("n2", "seat:backup.take"));
  EXPECT_EQ(onNode.text, R"("from n2")");

  auto none = conn_.Call("nobody.here");
  ASSERT_FALSE(none);
  // With no listener on either subject the client's own "no responders" error reaches the caller.
  EXPECT_TRUE(pbus::IsNoResponders(none.error())) << none.error().Text();

  // The node becomes one token of the subject, and n.2 would make two, so the name is refused with
  // an error that says why.
  auto badNode = conn_.CallOn("n.2", "seat:backup.take");
  ASSERT_FALSE(badNode);
  EXPECT_EQ(badNode.error().Text(), "\"n.2\" is not a node name (one subject token: no '.', '*', '>' or space)");
}

// A timeout does not tell whether the listener acted on the request, so asking a second subject
// could do the same work twice. Only "no responders" proves that nobody took it.
TEST_F(Calls, TimeOutOnTheCalledSubjectDoesNotFallBack) {
  process::CallTimeout = 200ms;
  answer("vorl.mod.slow.call.t.n1~caller~p1", "");  // listens, never answers
  answer("vorl.mod.slow.tool.t", R"({"result":"should not be asked"})");
  auto r = conn_.Call("slow.t");
  ASSERT_FALSE(r);
  EXPECT_TRUE(pbus::IsTimeout(r.error())) << r.error().Text();
  // Both listeners write to the same list, so one entry means that the silent one was asked and
  // the fallback was not.
  EXPECT_EQ(bodies().size(), 1u);
}

// After Close a call fails at once with the client's closed-connection
// error; that is not "no responders", so the fallback is not tried either.
TEST_F(Calls, AfterCloseCallsFailAsClosed) {
  // The fallback listens on the responder's connection, which stays open, so it could answer if
  // the call went on to it.
  answer("vorl.mod.m.tool.t", R"({"result":"fallback"})");
  conn_.Close();
  auto start = std::chrono::steady_clock::now();
  auto r = conn_.Call("m.t");
  ASSERT_FALSE(r);
  EXPECT_TRUE(pbus::IsClosed(r.error())) << r.error().Text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(bodies().empty());
}

// An empty error in the table means the call must succeed with exactly the given result text. An
// empty "error" key counts as no error, an answer with neither key gives an empty result, and an
// error wins over a result beside it.
TEST_F(Calls, AnswerObjects) {
  struct Case {
    const char* name;
    std::string reply;
    std::string result;  // when it succeeds
    std::string error;   // when it fails
  };
  const std::string subject = "vorl.mod.m.call.t.n1~caller~p1";
  const std::string notAnswer = subject + " answered something that is not a seat's answer: ";
  const Case cases[] = {
      {"result", R"({"result":[1,"two"]})", R"([1,"two"])", ""},
      {"empty error, no result", R"({"error":"","node":"n1"})", "", ""},
      {"error", R"({"error":"the backup holder is busy"})", "", "the backup holder is busy"},
      {"error beats result", R"({"result":1,"error":"no"})", "", "no"},
      {"keys of any case", R"({"Result":7})", "7", ""},
      {"a string", R"("done")", "", notAnswer + "json: cannot unmarshal string into value of type object"},
      {"a list", "[1]", "", notAnswer + "json: cannot unmarshal array into value of type object"},
      {"not JSON", "ok", "", notAnswer + "invalid character 'o' looking for beginning of value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer(subject, c.reply);
    auto r = conn_.Call("m.t");
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().Text();
      EXPECT_EQ(r->text, c.result);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Text(), c.error);
    }
    // Each round subscribes to the same subject again, so an earlier listener left in place could
    // answer first with its own case's reply. Clearing the list keeps TearDown from unsubscribing
    // these a second time.
    for (auto& s : subs_) (void)s.Unsubscribe();
    subs_.clear();
  }
}

// ---- the pinned certificate ---------------------------------------------------

// Certificates made with the openssl command for this test run.
class Certificates {
 public:
  // Makes two self-signed pairs, self and other, and a leaf for bus.example signed by test-ca. The
  // chain file puts the leaf first, which is the order TLS serves it in and the certificate
  // fingerprint() would read. A failing openssl does not throw; it leaves ok() false, which tests
  // must check first.
  Certificates() {
    dir_ = (fs::temp_directory_path() / ("vorl-certs-" + RandomHex(4))).string();
    fs::create_directories(dir_);
    // The server gets no passphrase for the key files, so -nodes leaves them unencrypted.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::string script =
        "cd " + dir_ +
        " && "
        "openssl req -x509" +
        ec +
        " -keyout self.key -out self.pem -days 2 -subj /CN=localhost && "
        "openssl req -x509" +
        ec +
        " -keyout other.key -out other.pem -days 2 -subj /CN=localhost && "
        "openssl req -x509" +
        ec +
        " -keyout ca.key -out ca.pem -days 2 -subj /CN=test-ca && "
        "openssl req" +
        ec +
        " -keyout leaf.key -out leaf.csr -subj /CN=bus.example && "
        "printf 'subjectAltName=DNS:bus.example\\n' > leaf.ext && "
        "openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile leaf.ext"
        " -out leaf.pem && cat leaf.pem ca.pem > chain.pem";
    // The steps are joined with &&, so status 0 means that all of them succeeded. The parentheses
    // make the redirection cover the output of every step.
    ok_ = std::system(("( " + script + " ) >/dev/null 2>&1").c_str()) == 0;
  }
  ~Certificates() {
    // With an error code a failed removal is ignored; the other overload could throw out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  bool ok() const { return ok_; }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  // "sha256:" and the hex of the first certificate in the PEM file.
  std::string fingerprint(const std::string& name) const {
    // A missing file or one without a certificate gives an empty string.
    FILE* f = std::fopen(file(name).c_str(), "r");
    if (f == nullptr) return "";
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (cert == nullptr) return "";
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself, so it is released with
    // OPENSSL_free. The hash is over these DER bytes, not over the PEM text.
    int n = i2d_X509(cert, &der);
    std::string out = "sha256:" + platform::crypto::Sha256Hex(std::string(reinterpret_cast<char*>(der), n));
    OPENSSL_free(der);
    X509_free(cert);
    return out;
  }

 private:
  std::string dir_;
  bool ok_ = false;
};

// Index 7 is the first character after "sha256:", so only the hex changes: sha256:ab becomes
// sha256:AB. The cast is needed because toupper is undefined for negative char values.
std::string upper(std::string s) {
  for (size_t i = 7; i < s.size(); i++) s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
  return s;
}

// Gives null when the server does not start, so callers assert the pointer before use. EXPECT is
// used because ASSERT works only in functions that return void.
std::unique_ptr<Server> tlsServer(const Certificates& certs, const std::string& cert, const std::string& key) {
  ServerConfig cfg = DefaultConfig();
  cfg.certFile = certs.file(cert);
  cfg.keyFile = certs.file(key);
  auto s = Server::Start(cfg);
  EXPECT_TRUE(s) << s.error().Text();
  return s ? std::move(*s) : nullptr;
}

TEST(Pinned, AcceptsOnlyThePinnedLeaf) {
  Certificates certs;
  ASSERT_TRUE(certs.ok()) << "openssl could not make the test certificates";
  const std::string self = certs.fingerprint("self.pem");
  const std::string leaf = certs.fingerprint("leaf.pem");
  ASSERT_FALSE(self.empty());

  struct Served {
    const char* name;
    std::string cert, key, pin;
  };
  // Neither certificate would pass the usual checks of issuer and host name, so a connection here
  // rests on the pin alone. In the second case the pin is the leaf's, not that of the CA behind it
  // in the chain.
  for (const Served& s : {Served{"self-signed", "self.pem", "self.key", self},
                          Served{"signed by an unknown CA for another host", "chain.pem", "leaf.key", leaf}}) {
    SCOPED_TRACE(s.name);
    auto server = tlsServer(certs, s.cert, s.key);
    ASSERT_TRUE(server);
    process::Account a = AccountOf(*server, "admin");

    a.Fingerprint = s.pin;
    auto good = process::Connect(a);
    ASSERT_TRUE(good) << good.error().Text();
    EXPECT_TRUE(good->nc().Flush(Context()));
    good->Close();

    // Errors show the first 23 characters of a fingerprint: 7 for "sha256:" and 16 hex digits.
    const std::string presented = s.pin.substr(0, 23);
    struct Refused {
      std::string pin, shown;
    };
    // Three pins that must fail: another certificate's, the right one in capitals (the comparison
    // minds case), and blanks, which do not count as "no pin set". The blank pin is shorter than
    // 23 characters and is shown whole.
    for (const Refused& r : {Refused{certs.fingerprint("other.pem"), certs.fingerprint("other.pem").substr(0, 23)},
                             Refused{upper(s.pin), upper(s.pin).substr(0, 23)}, Refused{"   ", "   "}}) {
      a.Fingerprint = r.pin;
      auto bad = process::Connect(a);
      ASSERT_FALSE(bad) << "connected with the pin " << r.pin;
      EXPECT_EQ(bad.error().Text(),
                "connecting the process account admin: the bus presented a certificate this vorl "
                "does not know (" +
                    presented + "…), expected " + r.shown + "…");
    }
  }
}

// The pin is checked again at every reconnect: after a restart with another
// certificate the connection stays away, and it comes back when the pinned
// certificate is served again.
TEST(Pinned, ReconnectIsPinnedAgain) {
  Certificates certs;
  ASSERT_TRUE(certs.ok()) << "openssl could not make the test certificates";
  // The server reads its certificate from these paths at every start.
  fs::copy_file(certs.file("self.pem"), certs.file("served.pem"));
  fs::copy_file(certs.file("self.key"), certs.file("served.key"));
  auto server = tlsServer(certs, "served.pem", "served.key");
  ASSERT_TRUE(server);

  // Counted from the client's callback and read by the test thread, hence atomic.
  std::atomic<int> reconnects{0};
  process::Account a = AccountOf(*server, "admin");
  a.Fingerprint = certs.fingerprint("self.pem");
  // The short wait lets several reconnect attempts fit into the sleep below.
  process::Setting fast = [&](pbus::Options& o) { o.ReconnectWait(100).OnReconnected([&] { reconnects++; }); };
  ASSERT_OK_AND_ASSIGN(conn, process::Connect(a, {fast}));

  ASSERT_TRUE(server->Stop());
  auto swap = [&](const std::string& cert, const std::string& key) {
    // The server is stopped whenever this runs, so it never starts on a certificate with the other
    // pair's key. copy_file fails on an existing target unless told to overwrite.
    fs::copy_file(certs.file(cert), certs.file("served.pem"), fs::copy_options::overwrite_existing);
    fs::copy_file(certs.file(key), certs.file("served.key"), fs::copy_options::overwrite_existing);
  };
  swap("other.pem", "other.key");
  ASSERT_TRUE(server->StartAgain());
  std::this_thread::sleep_for(1500ms);  // many reconnect attempts, each refused by the pin
  EXPECT_EQ(reconnects.load(), 0);
  // The count alone could miss a connection that is up without the callback having run; a flush
  // that gets no answer within 300ms shows that it is really away.
  auto [shortly, cancel] = WithTimeout(Context(), 300ms);
  EXPECT_FALSE(conn.nc().Flush(shortly));

  ASSERT_TRUE(server->Stop());
  swap("self.pem", "self.key");
  ASSERT_TRUE(server->StartAgain());
  (void)support::Eventually([&] { return reconnects.load() != 0; });
  // The result of the wait above is dropped because this check covers it: 0 would mean it never
  // came back, 2 that it came back more than once.
  EXPECT_EQ(reconnects.load(), 1);
  EXPECT_TRUE(conn.nc().Flush(Context()));
  conn.Close();
}

}  // namespace
}  // namespace vorl::tests::bus
