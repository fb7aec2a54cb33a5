/*
 * Looks at a written media file in two independent ways: by walking its RIFF headers directly, and
 * by running ffprobe as a child process and condensing its report into one line. FfprobeSummary
 * finds the program with FindInPath, lets RunCapture collect its output through a pipe and splits
 * the report lines with Fields. No state is kept between calls, so the two checks can run in
 * either order.
 */
#include "tools/demo/media_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

extern char** environ;

namespace vantor::demo {

namespace {

// Each byte is widened before its shift, so the result depends neither on the host's byte order
// nor on alignment: 10 27 00 00 gives 0x2710, which is 10000.
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Runs a program with the given arguments (no shell) and collects its
// standard output; false when it cannot start or does not end with 0.
bool RunCapture(const std::string& program, const std::vector<std::string>& args, std::string& out) {
  int pipeFds[2];
  // Close-on-exec keeps both original pipe ends out of the child; the copy that the dup2 action
  // makes as its standard output does not inherit the flag.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent's write end is closed next, whether or not the spawn worked: read reports end of
  // file only once no write end is open.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // posix_spawn returns its error code instead of setting errno. There is no child to wait for
  // here, only the read end to close.
  if (rc != 0) {
    ::close(pipeFds[0]);
    return false;
  }
  // A probe that hangs must not hang the demo: it gets 30 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool timedOut = false;
  char buf[4096];
  for (;;) {
    // Recomputed on each pass, so a child that trickles output cannot stretch the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{pipeFds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    if (n > 0) {
      // Past 1 MiB the output is still read but dropped, because a full pipe would block the
      // child. The last append may overshoot the limit by up to 4095 bytes.
      if (out.size() < (1u << 20)) out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipeFds[0]);
  if (timedOut) ::kill(pid, SIGKILL);  // our own child, by its id
  int status = 0;
  // The child is reaped after a kill too, otherwise it would stay behind as a zombie.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "stream|codec_name=pcm_s16le|codec_type=audio|..." -> its fields.
std::map<std::string, std::string> Fields(const std::string& line) {
  std::map<std::string, std::string> f;
  std::istringstream in(line);
  std::string item;
  while (std::getline(in, item, '|')) {
    // Splits at the first '=' only, so a value may contain one. An item without '=', such as the
    // leading "stream", is skipped.
    const std::size_t eq = item.find('=');
    if (eq != std::string::npos) f[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return f;
}

}  // namespace

SegmentCount CountRiffSegments(const std::string& path) {
  SegmentCount count;
  std::ifstream file(path, std::ios::binary);
  if (!file) return count;
  file.seekg(0, std::ios::end);
  const auto end = static_cast<std::uint64_t>(file.tellg());
  std::uint64_t pos = 0;
  // A tail shorter than a 12-byte header ends the walk with pos short of the end, so the file does
  // not count as well formed.
  while (pos + 12 <= end) {
    unsigned char head[12];
    file.seekg(static_cast<std::streamoff>(pos));
    if (!file.read(reinterpret_cast<char*>(head), sizeof head)) return count;
    if (std::string(reinterpret_cast<char*>(head), 4) != "RIFF") return count;
    const std::string type(reinterpret_cast<char*>(head) + 8, 4);
    if (type != "AVI " && type != "AVIX") return count;
    ++count.segments;
    const std::uint64_t size = Le32(head + 4);
    // The size field leaves out its own 8-byte header, and odd sizes carry a pad byte: 101
    // advances 8 + 101 + 1 = 110.
    pos += 8 + size + (size & 1);
  }
  count.wellFormed = pos == end && count.segments > 0;
  return count;
}

std::string FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty() || dir[0] != '/') continue;  // never the current folder
    const std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

ProbeOutcome FfprobeSummary(const std::string& path, std::string& line) {
  const std::string ffprobe = FindInPath("ffprobe");
  if (ffprobe.empty()) {
    line = "ffprobe is not installed; no outside check of the file";
    return ProbeOutcome::kNotInstalled;
  }
  std::string out;
  // "file:" keeps a name with a colon from being read as a protocol.
  const bool ran = RunCapture(ffprobe,
                              {"-v", "error", "-show_entries",
                               "format=format_name,duration:stream=codec_type,codec_name,codec_tag_string,width,"
                               "height,r_frame_rate,sample_rate,channels",
                               "-of", "compact", "file:" + path},
                              out);
  std::string summary;
  std::string format, duration;
  int streams = 0;
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) {
    // Not const, because operator[] inserts an empty string for a field that ffprobe left out.
    auto f = Fields(l);
    if (l.rfind("stream|", 0) == 0) {
      ++streams;
      std::string s = f["codec_type"] + " ";
      const std::string name = f["codec_name"];
      // The tag only where ffprobe knows no codec for it (our KVIF).
      s += (name.empty() || name == "none" || name == "unknown") ? f["codec_tag_string"] : name;
      if (f["codec_type"] == "video") s += ", " + f["width"] + "x" + f["height"] + ", " + f["r_frame_rate"] + " fps";
      if (f["codec_type"] == "audio") s += ", " + f["sample_rate"] + " Hz, " + f["channels"] + " ch";
      summary += "; " + s;
    } else if (l.rfind("format|", 0) == 0) {
      format = f["format_name"];
      duration = f["duration"];
    }
  }
  // A zero exit code is not enough: the report must also name a format and at least one stream.
  if (!ran || format.empty() || streams == 0) {
    line = "ffprobe could not read the file";
    return ProbeOutcome::kFailed;
  }
  line = format + ", " + duration + " s" + summary;
  return ProbeOutcome::kOk;
}

}  // namespace vantor::demo
