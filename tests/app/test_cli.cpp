/*
 * Runs the built command-line program through the shell and checks what a caller sees: exit code,
 * standard output, standard error and the files left behind. Each test passes an argument list to
 * the fixture, which quotes it, sends both streams to files in a temporary directory and reads
 * them back once the process has ended. Tests that need broken or extra assets edit a copy in that
 * directory, so the shared asset tree stays unchanged. The expected exit codes are 0 for success,
 * 1 for a check or run that met errors and 2 for a bad command line.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using test_support::ReadAll;
using test_support::TempDir;

// Inside single quotes the shell takes every character literally, even a backslash, so a quote in
// the text has to close the string, add an escaped quote and open it again: it's becomes
// 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

struct Result {
  // Stays -1 when the command did not exit normally, which matches none of the codes the tests
  // expect.
  int code = -1;
  std::string out;
  std::string err;
};

// Runs the built program with its own data directory, so no test touches the player's files.
class CliTest : public ::testing::Test {
 protected:
  // With own_data_dir false the arguments go through exactly as given. The usage tests need that:
  // an added --data-dir would turn the empty command line into a different case.
  Result Run(const std::vector<std::string>& args, bool own_data_dir = true) {
    std::string cmd = Quote(AR_TEST_BINARY);
    for (const auto& a : args) cmd += " " + Quote(a);
    if (own_data_dir) cmd += " --data-dir " + Quote((tmp_.path() / "data").string());
    // Calls within one test reuse these two files; the redirection truncates them, so a second
    // call reads only its own output.
    const fs::path out = tmp_.path() / "stdout", err = tmp_.path() / "stderr";
    cmd += " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    // Waits for the command to end, so both files are complete when they are read below.
    const int status = std::system(cmd.c_str());
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
  }

  // The framework builds a new fixture for each test, so tests share no files, while two runs
  // inside one test share the same data directory.
  TempDir tmp_;
};

TEST_F(CliTest, CheckAssetsPassesOnTheShippedAssets) {
  const Result r = Run({"check-assets", "--assets", AR_TEST_ASSETS});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("assets OK"), std::string::npos) << r.out;
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // output begins with "all ".
  EXPECT_EQ(r.out.rfind("all ", 0), 0u) << r.out;
  // A check keeps away from the player's data.
  EXPECT_FALSE(fs::exists(tmp_.path() / "data" / "prefs.db"));
}

TEST_F(CliTest, CheckAssetsFailsNamingTheBrokenFile) {
  const fs::path copy = tmp_.path() / "assets";
  fs::copy(AR_TEST_ASSETS, copy, fs::copy_options::recursive);
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the program reads it.
  std::ofstream(copy / "Demo" / "Broken.json") << R"({"type": "Template", "root": {"name": "B",
    "components": [{"type": "NoSuchScript"}]}})";
  // Cuts a shipped scene off after its first member. Both broken files must be reported, so the
  // check may not stop at the first one.
  std::ofstream(copy / "Scenes" / "Demo.json", std::ios::trunc) << "{\"type\": \"Scene\",";
  const Result r = Run({"check-assets", "--assets", copy.string()});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Demo/Broken.json: /root/components/0/type: unknown component type 'NoSuchScript'"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Scenes/Demo.json: parse error at line 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" problems in "), std::string::npos) << r.out;
}

TEST_F(CliTest, RunHeadlessRunsTheDemoAndPrintsASummary) {
  const Result r = Run({"run", "--headless", "--frames", "30", "--scene", "Demo", "--assets", AR_TEST_ASSETS});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("scene: Demo\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("frames: 30\n"), std::string::npos) << r.out;
  // No --dt is given: 30 frames making 0.500 seconds means a default step of 1/60.
  EXPECT_NE(r.out.find("game seconds: 0.500\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("errors logged: 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("exceptions logged: 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("routines running: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tweens active: "), std::string::npos) << r.out;
  // The demo's counter reports on Start.
  EXPECT_NE(r.err.find("DemoCounter on 'Counter': watching 'Spinner'"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(tmp_.path() / "data")) << "the data directory is created";
}

TEST_F(CliTest, RunIsDeterministicAndHonoursDt) {
  // The two runs give the same settings in different order and spelling (--frames=120 against
  // --frames 120), and 120 steps of 0.02 make 2.400 seconds.
  const Result a = Run({"--assets", AR_TEST_ASSETS, "run", "--headless", "--frames=120", "--dt", "0.02"});
  const Result b = Run({"run", "--frames", "120", "--headless", "--dt=0.02", "--assets", AR_TEST_ASSETS});
  ASSERT_EQ(a.code, 0) << a.out << a.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_NE(a.out.find("game seconds: 2.400\n"), std::string::npos) << a.out;
}

TEST_F(CliTest, RunFailsWhenTheSceneCannotBeLoaded) {
  const Result r = Run({"run", "--headless", "--frames", "5", "--scene", "Nowhere", "--assets", AR_TEST_ASSETS});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Scenes/Nowhere.json: no such asset"), std::string::npos) << r.err;
  // The summary is printed even when the scene is missing.
  EXPECT_NE(r.out.find("(not loaded)"), std::string::npos) << r.out;
}

TEST_F(CliTest, RunFailsWhenAnErrorIsLogged) {
  // A scene that loads but whose spawner names a template that is broken.
  const fs::path copy = tmp_.path() / "assets";
  fs::copy(AR_TEST_ASSETS, copy, fs::copy_options::recursive);
  // Ten frames at the default step cover about 0.17 seconds, longer than the spawner's interval of
  // 0.1.
  std::ofstream(copy / "Scenes" / "Spawn.json") << R"({"type": "Scene", "objects": [
    {"name": "Fountain", "components": [{"type": "DemoSpawner", "spark": "Demo/Spark", "interval": 0.1}]}]})";
  std::ofstream(copy / "Demo" / "Spark.json", std::ios::trunc) << R"({"type": "Template", "root": {"name": "S",
    "layer": "Lava"}})";
  const Result r = Run({"run", "--headless", "--frames", "10", "--scene", "Spawn", "--assets", copy.string()});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Demo/Spark.json: /root/layer: unknown layer 'Lava'"), std::string::npos) << r.err;
}

TEST_F(CliTest, PlayHeadlessRunsTheDemo) {
  const Result r = Run({"play", "--headless", "--assets", AR_TEST_ASSETS});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("scene: Demo\n"), std::string::npos) << r.out;
  // No --frames was passed: play falls back to 600, while run insists on the option.
  EXPECT_NE(r.out.find("frames: 600\n"), std::string::npos) << r.out;
}

TEST_F(CliTest, BadCommandLinesPrintUsageAndExit2) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each message is matched as a part of standard error. A step of 0 is a valid number but is
  // still refused.
  const std::vector<Case> cases = {
      {{}, "no command given"},
      {{"fly"}, "unknown command 'fly'"},
      {{"check-assets", "--verbose"}, "unknown option '--verbose'"},
      {{"run", "--headless", "--frames", "ten"}, "--frames expects a whole number"},
      {{"run", "--headless", "--frames", "-1"}, "--frames expects a whole number"},
      {{"run", "--headless", "--frames", "3", "--dt", "0"}, "--dt expects a number"},
      {{"run", "--headless"}, "--frames N is required"},
      {{"run", "--frames", "3"}, "only --headless"},
      {{"run", "--headless", "--frames"}, "--frames needs a value"},
      {{"check-assets", "extra"}, "unexpected argument 'extra'"},
      {{"check-assets", "--headless=yes"}, "--headless takes no value"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args, false);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.code, 2) << line << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << line << "\n" << r.err;
    // Usage errors go to standard error alone, leaving standard output empty.
    EXPECT_EQ(r.out, "") << line;
  }
}

TEST_F(CliTest, HelpListsTheCommands) {
  const Result r = Run({"--help"}, false);
  EXPECT_EQ(r.code, 0);
  for (const char* name : {"play", "run", "check-assets", "--assets", "--data-dir", "--headless"}) {
    EXPECT_NE(r.out.find(name), std::string::npos) << name << "\n" << r.out;
  }
  // Asking for help succeeds although run otherwise requires --frames.
  const Result run_help = Run({"run", "--help"}, false);
  EXPECT_EQ(run_help.code, 0);
  EXPECT_NE(run_help.out.find("--frames N"), std::string::npos) << run_help.out;
}

}  // namespace

