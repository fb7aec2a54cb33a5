// A writer killed (SIGKILL, in a child process) at chosen points of its work:
// among the headers before the first frame, around frames mid-stream (segment
// changes included), after the last frame before Close, and at every file
// operation of Close (the last segment's index, the header patches, the cut,
// the rename). The points are file operations counted through the file seam,
// so every run is the same. No file takes the final name unless Close ended,
// and what the part file claims (ffprobe: the frame count of its headers and
// the packets it reads) never passes the frames whole in it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "avi_test_util.h"
#include "aviwriter/avi_writer.h"
#include "vantor/testing/run_program.h"

namespace avrix::test {
namespace {

constexpr FOURCC kXvid = MAKEFOURCC('X', 'V', 'I', 'D');
constexpr unsigned kFrames = 12;

// The platform's files, with every operation counted; the one numbered
// `killAt` (from 0) kills the process before it happens.
class KillingFile final : public AviFile {
 public:
  KillingFile(long* ops, long killAt) : inner_(MakeWin32AviFile()), ops_(ops), killAt_(killAt) {}
  HRESULT Create(const std::string& name) override { return Tick(), inner_->Create(name); }
  HRESULT Write(const void* data, DWORD size) override { return Tick(), inner_->Write(data, size); }
  HRESULT Seek(std::int64_t position) override { return Tick(), inner_->Seek(position); }
  HRESULT SetEnd() override { return Tick(), inner_->SetEnd(); }
  HRESULT Close() override { return Tick(), inner_->Close(); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  HRESULT CheckTarget(const std::string& name) override { return inner_->CheckTarget(name); }
  HRESULT Rename(const std::string& from, const std::string& to) override { return Tick(), inner_->Rename(from, to); }
  HRESULT Remove(const std::string& name) override { return Tick(), inner_->Remove(name); }

 private:
  void Tick() {
    if ((*ops_)++ == killAt_) raise(SIGKILL);
  }
  std::unique_ptr<AviFile> inner_;
  long* ops_;
  long killAt_;
};

// Where the operations of a whole run fall.
struct RunLog {
  std::vector<long> afterFrame;  // operations done once frame i was written
  long beforeClose = 0;
  long total = 0;
};

// Writes kFrames video frames with audio between them into `file` and closes
// it; killed at operation `killAt` (-1: never).
RunLog Write(const std::string& file, long killAt) {
  long ops = 0;
  RunLog log;
  // Small segments: the frames span several, so segment changes come mid-stream.
  CAviWriter w(std::make_unique<KillingFile>(&ops, killAt), 16 * 1024);
  const auto mh = MainHeader();
  w.Open(file, mh.data(), static_cast<UINT>(mh.size()));
  const auto sh = VideoHeader(kXvid);
  const auto bi = BitmapInfo(kXvid);
  w.CreateVideoStream(sh.data(), static_cast<UINT>(sh.size()), bi.data(), static_cast<UINT>(bi.size()), nullptr, 0);
  const auto ah = AudioHeader();
  const auto wf = WaveFormat();
  w.CreateAudioStream(ah.data(), static_cast<UINT>(ah.size()), wf.data(), static_cast<UINT>(wf.size()));
  for (unsigned i = 0; i < kFrames; ++i) {
    const auto frame = Pattern(3000 + 2 * (i % 5), i);  // even: the data is a frame's last write
    w.WriteVideo(frame.data(), static_cast<UINT>(frame.size()), kKeyFrameFlag);
    log.afterFrame.push_back(ops);
    const auto audio = Pattern(1000, i);
    w.WriteAudio(audio.data(), 1000);
  }
  log.beforeClose = ops;
  w.Close();
  log.total = ops;
  return log;
}

// ffprobe's "key=value" lines for the video stream.
std::vector<std::pair<std::string, std::string>> Probe(const std::string& file) {
  const auto out = vantor::testing::RunProgram(
                       "/usr/bin/ffprobe", {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                                            "stream=nb_frames,nb_read_packets", "-of", "default=nw=1", file})
                       .output;
  std::vector<std::pair<std::string, std::string>> values;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (const auto eq = line.find('='); eq != std::string::npos) values.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  return values;
}

class AviKillTest : public TempRootTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    if (!Exists("/usr/bin/ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  }
};

TEST_F(AviKillTest, AKilledWriterLeavesNoFileClaimingMoreThanItHolds) {
  const RunLog log = Write(File("whole.avi"), -1);
  ASSERT_EQ(log.afterFrame.size(), kFrames);
  const auto whole = Probe(File("whole.avi"));
  ASSERT_FALSE(whole.empty()) << "ffprobe reads the finished file";
  for (const auto& [key, value] : whole) EXPECT_EQ(value, std::to_string(kFrames)) << key;

  std::vector<long> points = {0, 1, 3, log.afterFrame[0] - 1, log.afterFrame[0]};
  for (unsigned i : {3u, 5u, 6u, 9u}) points.push_back(log.afterFrame[i] - 2), points.push_back(log.afterFrame[i]);
  for (long op = log.beforeClose; op < log.total; ++op) points.push_back(op);  // the whole of Close
  for (long killAt : points) {
    SCOPED_TRACE(::testing::Message() << "killed at operation " << killAt << " of " << log.total);
    const std::string file = File("k" + std::to_string(killAt) + ".avi");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        Write(file, killAt);
      } catch (...) {
      }
      _exit(3);  // not killed: the point was never reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_FALSE(Exists(file)) << "only a finished file takes the final name";
    const std::string part = CAviWriter::TemporaryName(file);
    if (!Exists(part)) {
      EXPECT_EQ(killAt, 0) << "what was written stays under the part name";  // killed creating it
      continue;
    }
    long frames = 0;
    for (long after : log.afterFrame) frames += after <= killAt;
    for (const auto& [key, value] : Probe(part)) {
      if (value == "N/A") continue;
      EXPECT_LE(std::stol(value), frames) << key << " claims more frames than are whole";
    }
  }
}

}  // namespace
}  // namespace avrix::test
