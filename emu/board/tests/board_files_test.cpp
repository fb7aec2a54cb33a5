// The files of the emulated machine the board writes and reads, planted and
// swapped as a hostile neighbour would: the recording's part names swapped
// while it records, the machine's disk turns file and the board's state file
// that cannot be used. Nothing outside changes, nothing hangs, and each is
// said.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "emu/board/board_state.h"
#include "emu/board/tests/board_server_fixture.h"
#include "platform/win/debug.h"
#include "platform/win/registry/root.h"
#include "vantor/testing/files.h"

namespace vantor::emu::testing {
namespace {

namespace fs = std::filesystem;

bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// What the machine said while it lives.
class HeardNotices {
 public:
  HeardNotices() {
    vantor::win::SetMachineNoticeSink([this](const std::string& text) {
      std::lock_guard lk(mu_);
      texts_.push_back(text);
    });
  }
  ~HeardNotices() { vantor::win::SetMachineNoticeSink(nullptr); }
  std::vector<std::string> Take() {
    std::lock_guard lk(mu_);
    return std::exchange(texts_, {});
  }

 private:
  std::mutex mu_;
  std::vector<std::string> texts_;
};

class BoardFilesTest : public BoardServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BoardServerTest::SetUp());
    ASSERT_TRUE(::vantor::testing::WriteText(File("outside"), "outside"));
  }
};

// Both part names taken from the recording while it records and links to a
// file outside put there: the frames still go to the recording, which ends
// whole under its final names; the outside file and the links are left as
// they are, and the recording says what happened.
TEST_F(BoardFilesTest, APartNameSwappedWhileItRecordsChangesNothingOutside) {
  const std::string video = File("rec.y4m"), audio = File("rec.wav");
  ASSERT_TRUE(server().StartRecording(video));
  SetMixer(vdc_source_a, 2);  // the live input: every frame differs
  server().Step(3);
  server().FlushRecording();
  for (const std::string& name : {video, audio}) {
    fs::rename(name + ".part", name + ".moved");
    ASSERT_EQ(::symlink(File("outside").c_str(), (name + ".part").c_str()), 0);
  }
  server().Step(3);
  server().StopRecording();

  EXPECT_EQ(::vantor::testing::ReadText(File("outside")), "outside");
  EXPECT_TRUE(IsLink(video + ".part"));
  EXPECT_TRUE(IsLink(audio + ".part"));
  EXPECT_FALSE(IsLink(video));
  EXPECT_FALSE(IsLink(audio));
  const auto y4m = ::vantor::testing::ReadBytes(video);
  const std::size_t header = std::string(y4m.begin(), y4m.begin() + std::min<std::size_t>(64, y4m.size())).find('\n') + 1;
  EXPECT_EQ(y4m.size(), header + 6 * (6 + 720 * 576 * 2));
  const auto wav = ::vantor::testing::ReadBytes(audio);
  ASSERT_GE(wav.size(), 44u);
  const std::uint32_t data = wav[40] | wav[41] << 8 | wav[42] << 16 | static_cast<std::uint32_t>(wav[43]) << 24;
  EXPECT_EQ(data, wav.size() - 44);
  EXPECT_EQ(data, 6u * 1920 * 4);
  EXPECT_EQ(server().RecordingError(), "");
  const std::string note = server().RecordingNote();
  EXPECT_NE(note.find("the part name " + video + ".part was no longer the recording's file"), std::string::npos)
      << note;
  EXPECT_NE(note.find("what was recorded is kept as " + video), std::string::npos) << note;
  EXPECT_NE(note.find("the part name " + audio + ".part"), std::string::npos) << note;
}

// The machine's disk turns file as no file can be used: a folder, a link
// that loops, a link to a file outside, a FIFO. It is said, left as it is
// (the link's target keeps its content), and the program's readers take and
// hand back their turns among themselves, as many times as they like.
TEST_F(BoardFilesTest, ADiskTurnsFileThatCannotBeUsedIsSaidAndTurnsStillComeBack) {
  const std::string turns = vantor::BoardFolder() + "/disk_turns.txt";
  const struct {
    const char* what;
    std::function<void()> make;
    const char* why;
  } shapes[] = {
      {"a folder", [&] { fs::create_directories(turns); }, "it is a folder, not a file"},
      {"a link that loops", [&] { ASSERT_EQ(::symlink(turns.c_str(), turns.c_str()), 0); }, "it is a link, not a file"},
      {"a link outside", [&] { ASSERT_EQ(::symlink(File("outside").c_str(), turns.c_str()), 0); },
       "it is a link, not a file"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(turns.c_str(), 0600), 0); }, "it is a FIFO, not a file"},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    fs::remove_all(turns);
    fs::create_directories(vantor::BoardFolder());
    shape.make();
    HeardNotices heard;
    Ref<IVntFileReader> reader;
    ASSERT_EQ(CoCreateInstance(CLSID_VntFileReader, nullptr, CLSCTX_INPROC_SERVER, IID_IVntFileReader,
                               reinterpret_cast<void**>(&reader.p)),
              S_OK);
    for (int turn = 0; turn < 3; ++turn) {
      LONG granted = -1;
      ASSERT_EQ(reader->ReadTurn(10, 1, &granted), S_OK);
      EXPECT_EQ(granted, 1) << "turn " << turn;
      ASSERT_EQ(reader->ReadTurn(10, 0, &granted), S_OK);
    }
    const auto said = heard.Take();
    ASSERT_EQ(said.size(), 1u) << "said once, not at every turn";
    EXPECT_EQ(said[0], "vantor board: the machine's disk turns file " + turns + " cannot be used (" + shape.why +
                           "); this program's readers take their turns among themselves");
    EXPECT_EQ(::vantor::testing::ReadText(File("outside")), "outside");
    fs::remove_all(turns);
    // Usable again, the file is the machine's once more.
    LONG granted = -1;
    ASSERT_EQ(reader->ReadTurn(4, 1, &granted), S_OK);
    EXPECT_EQ(granted, 1);
    EXPECT_NE(::vantor::testing::ReadText(turns), "");
  }
}

// The board's state file in every hostile form: the board comes up with its
// power-on user bits and says why, once; the file is left as it is.
TEST_F(BoardFilesTest, AStateFileThatCannotBeReadIsSaid) {
  const std::string state = BoardStateFolder() + "/state.txt";
  const struct {
    const char* what;
    std::function<void()> make;
    std::string said;
  } shapes[] = {
      {"a folder", [&] { fs::create_directories(state); }, "cannot be read (it is a folder, not a file)"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(state.c_str(), 0600), 0); }, "cannot be read (it is a FIFO, not a file)"},
      {"a device", [&] { ASSERT_EQ(::symlink("/dev/zero", state.c_str()), 0); },
       "cannot be read (it is a device, not a file)"},
      {"endless", [&] { ASSERT_EQ(::symlink("/proc/self/pagemap", state.c_str()), 0); },
       "cannot be read (it is too large (more than 64 KiB))"},
      {"not a number", [&] { ASSERT_TRUE(::vantor::testing::WriteText(state, "user_bits=ready\n")); },
       "is damaged (its user bits are not a 32-bit number)"},
      {"too large a number", [&] { ASSERT_TRUE(::vantor::testing::WriteText(state, "user_bits=0x100000001\n")); },
       "is damaged (its user bits are not a 32-bit number)"},
      {"negative", [&] { ASSERT_TRUE(::vantor::testing::WriteText(state, "user_bits=-1\n")); },
       "is damaged (its user bits are not a 32-bit number)"},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    fs::remove_all(state);
    fs::create_directories(BoardStateFolder());
    shape.make();
    HeardNotices heard;
    EXPECT_EQ(LoadUserBits(), static_cast<DWORD>(VDC_USER_BIT_READY));
    EXPECT_EQ(LoadUserBits(), static_cast<DWORD>(VDC_USER_BIT_READY));
    const auto said = heard.Take();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "vantor board: the board's state file " + state + " " + shape.said +
                           "; the board keeps its power-on state");
    fs::remove_all(state);
    EXPECT_EQ(LoadUserBits(), static_cast<DWORD>(VDC_USER_BIT_READY));  // missing: nothing to say
  }
  ASSERT_TRUE(::vantor::testing::WriteText(state, "user_bits=0x00000005\r\n"));
  EXPECT_EQ(LoadUserBits(), 0x5u);
}

}  // namespace
}  // namespace vantor::emu::testing
