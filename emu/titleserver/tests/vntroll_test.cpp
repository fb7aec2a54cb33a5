// VntRoll across programs: a title script's length comes from the play
// server's title move (registered in the machine's root, reached as any
// client reaches it); other titles last the length on its command line; one
// play-out drives it at a time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "VntPlayServer/pictures/picture_files.h"
#include "platform/ipc/ipc.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "vantor/testing/files.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

constexpr std::uint32_t kCommand = 0x401;  // WM_USER + 1

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class VntRollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    const bool shm = std::filesystem::is_directory("/dev/shm", ec);
    root_ = std::make_unique<vantor::testing::TempRoot>("vntroll", vantor::testing::TempRoot::Layout::kFolder,
                                                       shm ? "/dev/shm" : "");
    library_ = ::dlopen((vantor::testing::LibDir(".") + "/VntPlayServer.so").c_str(), RTLD_NOW);
    ASSERT_NE(library_, nullptr) << ::dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(library_, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    // A picture 200 pixels wide (".422", no alpha).
    std::vector<std::uint8_t> picture =
        vnt::pictures::NativeHeaderBytes(vnt::pictures::NativeKind::kYCrCb, 200, 40);
    picture.resize(picture.size() + 200 * 40 * 2, 128);
    ASSERT_TRUE(vantor::testing::WriteBytes(root_->File("p.422"), picture));

    vantor::win::SpawnOptions options;
    options.stdoutPath = "/dev/null";
    rollSaid_ = root_->File("vntroll-stderr.txt");
    options.stderrPath = rollSaid_;
    roll_ = vantor::win::SpawnProcess(vantor::testing::LibDir(".") + "/VntRoll", {"--duration-ms", "300"}, options);
    ASSERT_NE(roll_, nullptr);
    for (int i = 0; i < 6000 && endpoint_ == 0; ++i) {  // a loaded machine may take its time
      const auto found = vantor::ipc::FindEndpoints("TVantorMessager");
      if (!found.empty()) endpoint_ = found.back();
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(endpoint_, 0) << "VntRoll did not come up";
  }
  void TearDown() override {
    if (roll_) {
      TerminateProcess(roll_, 9);
      WaitForSingleObject(roll_, 5000);
      CloseHandle(roll_);
    }
    if (library_) ::dlclose(library_);
    root_.reset();
  }
  // Loads a title and answers its length once the server has loaded it.
  std::int64_t LoadedLength(const std::string& file) {
    vantor::ipc::Message load{kCommand, 2, 0, file};
    EXPECT_TRUE(vantor::ipc::Send(endpoint_, load).Answered());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (vantor::ipc::ReadUserData(endpoint_).ValueOr(-1) != 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(vantor::ipc::ReadUserData(endpoint_).ValueOr(-1), 2);
    return vantor::ipc::Send(endpoint_, {kCommand, 4, 0, ""}).ValueOr(-1);
  }

  std::unique_ptr<vantor::testing::TempRoot> root_;
  void* library_ = nullptr;
  HANDLE roll_ = nullptr;
  std::string rollSaid_;  // VntRoll's standard error
  vantor::ipc::EndpointId endpoint_ = 0;
};

TEST_F(VntRollTest, AScriptLastsAsLongAsItsStripTakesToPass) {
  // 720 empty + 200 + 720 empty pass a 720-wide window: 920 pixels at 2 a field, 100 a second.
  ASSERT_TRUE(vantor::testing::WriteText(root_->File("news.spt"), "targa p.422\r\nspeed 2\r\n"));
  EXPECT_EQ(LoadedLength(root_->File("news.spt")), 9200);
  // Twice through, at 4 pixels a field: (720 + 2 x 920 - 720) / 200 a second.
  ASSERT_TRUE(vantor::testing::WriteText(root_->File("loop.SPT"), "targa p.422\nspeed 4\nloop 2\n"));
  EXPECT_EQ(LoadedLength(root_->File("loop.SPT")), 9200);
}

TEST_F(VntRollTest, OtherTitlesLastTheLengthGivenOnTheCommandLine) {
  EXPECT_EQ(LoadedLength("/titles/news.ttl"), 300);
}

// A script the play server makes no title of is not loaded: the server goes
// to state 6 and, asked with command 12, sends the reason back to the asking
// messager as a message's text.
TEST_F(VntRollTest, AScriptThatMakesNoTitleFailsAndTellsWhy) {
  std::string told;
  auto asker = vantor::ipc::Endpoint::Open(
      "VntRollTestAsker",
      [&](const vantor::ipc::Message& m) -> std::int64_t {
        if (m.msg != kCommand || m.wparam != 12) return 0;
        told = m.text;
        return 1;
      },
      vantor::ipc::Endpoint::Delivery::Queued);
  ASSERT_NE(asker, nullptr);
  ASSERT_TRUE(vantor::testing::WriteText(root_->File("empty.spt"), ""));
  std::filesystem::create_directory(root_->File("folder.spt"));
  ASSERT_TRUE(vantor::testing::WriteText(root_->File("nopicture.spt"), "speed 2\n"));
  ASSERT_TRUE(vantor::testing::WriteText(root_->File("missing.spt"), "targa p.422\ntarga gone.422\n"));
  // More pictures, or passes of them, than a title holds (each is an item it queues).
  std::string many;
  for (int i = 0; i <= 262144; ++i) many += "targa p.422\n";
  ASSERT_TRUE(vantor::testing::WriteText(root_->File("many.spt"), many));
  ASSERT_TRUE(vantor::testing::WriteText(root_->File("passes.spt"), "targa p.422\nloop 200000\n"));
  const struct {
    std::string file, why;
  } cases[] = {
      {root_->File("empty.spt"), "the title script is empty"},
      {root_->File("nopicture.spt"), "the title script names no picture (\"targa\")"},
      {root_->File("missing.spt"), "its picture " + root_->File("gone.422") + " cannot be loaded: file not found"},
      {root_->File("absent.spt"), "file not found"},
      {root_->File("folder.spt"), "it is a folder, not a file"},
      {root_->File("many.spt"), "it names 262145 pictures, more than a title holds (262144)"},
      {root_->File("passes.spt"),
       "its 200000 passes (\"loop\") of 1 pictures make 400001 pieces, more than a title holds (262144)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(vantor::ipc::Send(endpoint_, {kCommand, 2, 0, c.file}).Answered());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (vantor::ipc::ReadUserData(endpoint_).ValueOr(-1) == 1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(vantor::ipc::ReadUserData(endpoint_).ValueOr(-1), 6);
    told.clear();
    vantor::ipc::Message why{kCommand, 12, 0, ""};
    why.from = asker->Id();
    EXPECT_EQ(vantor::ipc::Send(endpoint_, why, {.pump = asker.get()}).ValueOr(-1), 1);
    EXPECT_EQ(told, c.why);
  }
  // A script that plays loads again after them, and nothing is told.
  ASSERT_TRUE(vantor::testing::WriteText(root_->File("news.spt"), "targa p.422\r\nspeed 2\r\n"));
  EXPECT_EQ(LoadedLength(root_->File("news.spt")), 9200);
  vantor::ipc::Message why{kCommand, 12, 0, ""};
  why.from = asker->Id();
  EXPECT_EQ(vantor::ipc::Send(endpoint_, why, {.pump = asker.get()}).ValueOr(-1), 0);
}

// Commands sent by another program from a messager of its own (FROM "own")
// or in the name of the endpoint FROM: the outcome of each, a line each.
std::string OtherProgramSends(vantor::ipc::EndpointId to, const std::string& from, std::vector<std::string> commands) {
  commands.insert(commands.begin(), {std::to_string(to), from});
  return vantor::testing::RunProgram(vantor::testing::LibDir(".") + "/title_command_peer", commands).output;
}

// The play-out that sends it a title first drives it: another program's
// commands, its state reads among them, are refused with the negative of
// the driving messager's window and change nothing, its goodbye too; once
// the first says goodbye, or its program is gone, the other drives it; and
// any messager of the driving play-out's process speaks for it. A second
// play-out's load replaced the first's title, and its goodbye ended it.
TEST_F(VntRollTest, OnePlayOutDrivesItAtATime) {
  auto answers = [](const vantor::ipc::Message&) { return std::int64_t{0}; };
  auto first = vantor::ipc::Endpoint::Open("TVantorMessager", answers);
  auto alsoFirst = vantor::ipc::Endpoint::Open("TVantorMessager", answers);
  ASSERT_TRUE(first && alsoFirst);
  auto send = [&](const std::unique_ptr<vantor::ipc::Endpoint>& from, std::uint64_t command, const std::string& text = "") {
    vantor::ipc::Message m{kCommand, command, 0, text};
    m.from = from->Id();
    return vantor::ipc::Send(endpoint_, m).ValueOr(-1);
  };
  EXPECT_EQ(send(first, 2, "/titles/first.ttl"), 0);
  const std::string refused = std::to_string(-first->Id()) + "\n";
  std::string allRefused;
  for (int i = 0; i < 6; ++i) allRefused += refused;
  EXPECT_EQ(OtherProgramSends(endpoint_, "own", {"2:/titles/second.ttl", "0", "4", "6", "8", "1"}), allRefused);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (vantor::ipc::ReadUserData(endpoint_).ValueOr(-1) != 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(send(alsoFirst, 0), 2);  // the first's title, loaded, not stopped by the second
  EXPECT_EQ(send(first, 4), 300);
  EXPECT_EQ(send(first, 1), 0);  // its goodbye: the server is free
  // The second drives it, and ends without its goodbye.
  EXPECT_EQ(OtherProgramSends(endpoint_, "own", {"2:/titles/second.ttl", "0"}), "0\n1\n");
  EXPECT_EQ(send(first, 2, "/titles/first.ttl"), 0);
}

// Who sends a message is the process the endpoint sees, whatever it names as
// its sender: another program's goodbye and load in the name of the driving
// play-out's messagers are refused and change nothing, the program said once
// on the server's standard error; so is this program's message in the
// server's own name. The driving play-out goes on as before. Before, the
// forged goodbye freed the server and stopped the title, and the forged load
// took the drive for the play-out's other messager.
TEST_F(VntRollTest, AMessageInAnotherProgramsNameIsRefusedAndSaidOnce) {
  auto answers = [](const vantor::ipc::Message&) { return std::int64_t{0}; };
  auto driving = vantor::ipc::Endpoint::Open("TVantorMessager", answers);
  auto gpi = vantor::ipc::Endpoint::Open("VantorBoardGpi", answers);
  ASSERT_TRUE(driving && gpi);
  vantor::ipc::Message load{kCommand, 2, 0, "/titles/first.ttl"};
  load.from = driving->Id();
  ASSERT_EQ(vantor::ipc::Send(endpoint_, load).ValueOr(-1), 0);
  EXPECT_EQ(OtherProgramSends(endpoint_, std::to_string(driving->Id()), {"1"}), "refused\n");
  EXPECT_EQ(OtherProgramSends(endpoint_, std::to_string(gpi->Id()), {"2:/titles/forged.ttl", "0", "1"}),
            "refused\nrefused\nrefused\n");
  vantor::ipc::Message inRollsName{kCommand, 8, 0, ""};
  inRollsName.from = endpoint_;
  EXPECT_EQ(vantor::ipc::Send(endpoint_, inRollsName).outcome, vantor::ipc::Outcome::kRefused);
  // The play-out's title is loaded and its own; it drives the server still.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (vantor::ipc::ReadUserData(endpoint_).ValueOr(-1) != 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  vantor::ipc::Message state{kCommand, 0, 0, ""};
  state.from = gpi->Id();  // the play-out's own other endpoint speaks for it
  EXPECT_EQ(vantor::ipc::Send(endpoint_, state).ValueOr(-1), 2);
  EXPECT_EQ(OtherProgramSends(endpoint_, "own", {"2:/titles/second.ttl"}), std::to_string(-driving->Id()) + "\n");
  const std::string said = vantor::testing::ReadText(rollSaid_);
  const std::string pid = std::to_string(getpid());
  const std::string forged = " sent the title server a message in the name of another program's messager (process ";
  EXPECT_EQ(Occurrences(said, "The program title_command_peer (process "), 2) << said;  // two programs, once each
  EXPECT_EQ(Occurrences(said, forged + pid + "): it is refused"), 2) << said;
  EXPECT_EQ(Occurrences(said, "(process " + pid + ")" + forged), 1) << said;
}

}  // namespace
