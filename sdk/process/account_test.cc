/*
 * Runs ReadAccount on real files in a temporary directory and compares the error messages in full,
 * so their wording is part of what is checked. The fixture makes the directory before a test and
 * removes it afterwards. The names derived from the user need no file and are tested on plain
 * Account values.
 */
#include "sdk/process/account.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace vorl::sdk::process {
namespace {

namespace fs = std::filesystem;

// The directory name holds the process id and the test name, so tests running at the same time
// don't overwrite each other's file.
class AccountFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("account-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& text) {
    std::string path = (dir_ / "account.json").string();
    // The stream is a temporary that closes at the end of this statement, so the text is on file
    // before the path is returned.
    std::ofstream(path) << text;
    return path;
  }
  fs::path dir_;
};

// The keys mix "URL", "MODULE" and "User" with lower-case ones to show that case is ignored, and
// "unknown" must not cause an error.
TEST_F(AccountFile, ReadsEveryFieldWithKeysOfAnyCase) {
  std::string path = write(R"({"URL":"nats://bus:4222","Fingerprint":"sha256:ab","node":"n1","MODULE":"m",
    "User":"n1.m.p1","password":"pw","claims":{ "a" : [1, 2] },"unknown":true})");
  auto a = ReadAccount(path);
  ASSERT_TRUE(a) << a.error().Text();
  EXPECT_EQ(a->URL, "nats://bus:4222");
  EXPECT_EQ(a->Fingerprint, "sha256:ab");
  EXPECT_EQ(a->Node, "n1");
  EXPECT_EQ(a->Module, "m");
  EXPECT_EQ(a->User, "n1.m.p1");
  EXPECT_EQ(a->Password, "pw");
  EXPECT_EQ(a->Claims.text, R"({ "a" : [1, 2] })");  // as written
  EXPECT_EQ(a->InboxPrefix(), "_INBOX.n1.m.p1");
}

TEST_F(AccountFile, Refusals) {
  struct Case {
    const char* name;
    std::string text;
    std::string wantAfterPath;  // the message with "<path>" standing for the path
  };
  // The last case parses well: null leaves the account empty, so the refusal comes from the check
  // for a url and not from the JSON reader.
  const Case cases[] = {
      {"not JSON", "url: x", " is not JSON: invalid character 'u' looking for beginning of value"},
      {"text after the value", R"({"url":"u","user":"u","password":"p"} x)",
       " is not JSON: invalid character 'x' after top-level value"},
      {"wrong type", R"({"url":5,"user":"u","password":"p"})",
       " is not JSON: json: cannot unmarshal number into field \"url\" of type string"},
      {"a list", "[]", " is not JSON: json: cannot unmarshal array into value of type object"},
      {"no url", R"({"user":"u","password":"p"})", " has no url"},
      {"empty url", R"({"url":"","user":"u","password":"p"})", " has no url"},
      {"url only: user is named first", R"({"url":"nats://x"})", " has no user"},
      {"no password", R"({"url":"nats://x","user":"u"})", " has no password"},
      {"null", "null", " has no url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes over the file of the case before, since the path is the same for all of them.
    std::string path = write(c.text);
    auto a = ReadAccount(path);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().Text(), "the process account at " + path + c.wantAfterPath);
  }
}

TEST_F(AccountFile, UnreadableFileNamesThePath) {
  std::string path = (dir_ / "missing.json").string();
  auto a = ReadAccount(path);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().Text(),
            "reading the process account at " + path + ": open " + path + ": No such file or directory");
  // The error from opening the file must stay reachable as the cause, not just as part of the
  // text.
  ASSERT_NE(a.error().Cause(), nullptr);

  // Opening a directory for reading succeeds on Linux and the read then fails, which exercises the
  // second error path of the file reader.
  auto dir = ReadAccount(dir_.string());
  ASSERT_FALSE(dir);
  EXPECT_TRUE(dir.error().Text().starts_with("reading the process account at " + dir_.string() + ": read "))
      << dir.error().Text();
}

TEST(Account, ProcessIDAndQueueConsumer) {
  struct Case {
    std::string node, module, user, process, consumer;
  };
  // Dots after the prefix stay in the process id, as in "p7.x". Where the user doesn't fit the
  // node and module, or ends at the prefix, the id is empty and the consumer name ends in "_".
  const Case cases[] = {
      {"n1", "build", "n1.build.p7", "p7", "n1_build_p7"}, {"n1", "build", "n1.build.p7.x", "p7.x", "n1_build_p7.x"},
      {"n1", "build", "n1.other.p7", "", "n1_build_"},     {"n1", "build", "n1.build", "", "n1_build_"},
      {"n1", "build", "n1.build.", "", "n1_build_"},
  };
  for (const auto& c : cases) {
    Account a;
    a.Node = c.node;
    a.Module = c.module;
    a.User = c.user;
    EXPECT_EQ(a.ProcessID(), c.process) << c.user;
    EXPECT_EQ(a.QueueConsumerName(), c.consumer) << c.user;
  }
}

}  // namespace
}  // namespace vorl::sdk::process
