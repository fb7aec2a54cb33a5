/*
 * Codes one generated picture through a codec's driver, decodes the result into each layout asked
 * for, and reduces the bytes to digests and PSNRs. RunRoundTrip does the work in the calling
 * process and stops at the first call that fails, with the reason in `failure`. RunInChild runs a
 * function in a forked process and brings its text back through a pipe. RunRoundTripInChild joins
 * the two: the child writes the result as three lines and the parent parses the same three, so
 * writer and parser have to change together.
 */
#include "codecs/tools/round_trip.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "codecs/tools/driver_client.h"

namespace vantor::codecs::tools {

namespace {

void Keep(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  if (folder.empty()) return;
  std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

RoundTripDigests RunRoundTrip(const RoundTripCase& c, const std::string& keepIn) {
  RoundTripDigests d;
  const BITMAPINFOHEADER in = HeaderFor(c.input, c.width, c.height);
  const std::vector<std::uint8_t> picture = MakePicture(c.input, c.width, c.height);
  DriverClient coder;
  if (!coder.Open(c.library, c.fourCC, ICMODE_COMPRESS, &d.failure)) return d;
  if (LRESULT r = coder.BeginCompress(in); r != ICERR_OK) return d.failure = "compress begin: " + std::to_string(r), d;
  std::vector<std::uint8_t> frame(coder.OutputCapacity());
  if (LRESULT r = coder.Compress(picture.data(), frame.data()); r != ICERR_OK)
    return d.failure = "compress: " + std::to_string(r), d;
  BITMAPINFOHEADER coded = coder.OutputFormat();
  d.bytes = coded.biSizeImage;
  // The buffer was sized for the largest frame; cut to the coded size, the digest and the decoder
  // see the coded bytes and not the unused tail.
  frame.resize(d.bytes);
  d.compressed = Digest(frame);
  Keep(keepIn, "coded", frame);
  coder.EndCompress();
  coder.Close();

  DriverClient decoder;
  if (!decoder.Open(c.library, c.fourCC, ICMODE_DECOMPRESS, &d.failure)) return d;
  for (Layout layout : c.outputs) {
    const BITMAPINFOHEADER out = HeaderFor(layout, c.width, c.height);
    if (LRESULT r = decoder.BeginDecompress(coded, out); r != ICERR_OK)
      return d.failure = std::string("decompress begin to ") + LayoutName(layout) + ": " + std::to_string(r), d;
    std::vector<std::uint8_t> pixels(out.biSizeImage);
    if (LRESULT r = decoder.Decompress(frame.data(), frame.size(), pixels.data()); r != ICERR_OK)
      return d.failure = std::string("decompress to ") + LayoutName(layout) + ": " + std::to_string(r), d;
    d.decoded.push_back(Digest(pixels));
    d.psnr.push_back(Psnr(c.input, picture.data(), layout, pixels.data(), c.width, c.height));
    Keep(keepIn, std::string("decoded-") + LayoutName(layout), pixels);
    decoder.EndDecompress();
  }
  return d;
}

std::string RunInChild(const std::function<std::string()>& work, int cpuClass, int processors) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "child failed: no pipe";
  // Text still buffered in stdio would be copied into the child, and a flush there would print it
  // a second time.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return "child failed: no child";
  if (child == 0) {
    ::close(pipeEnds[0]);
    // Set before `work` runs, so a library that `work` loads finds it already in the environment.
    if (cpuClass >= 0) ::setenv("VANTOR_CPU_CLASS", std::to_string(cpuClass).c_str(), 1);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Keeps the lowest-numbered processors of those allowed: with {2, 3, 5} allowed and two asked
    // for, the child is held to {2, 3}.
    if (processors > 0 && ::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
      cpu_set_t held;
      CPU_ZERO(&held);
      for (int i = 0, n = 0; i < CPU_SETSIZE && n < processors; ++i)
        if (CPU_ISSET(i, &allowed)) CPU_SET(i, &held), ++n;
      ::sched_setaffinity(0, sizeof held, &held);
    }
    const std::string s = work();
    for (std::size_t done = 0; done < s.size();) {
      const ssize_t n = ::write(pipeEnds[1], s.data() + done, s.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string s;
  char buffer[512];
  // Read to the end before waiting for the child: a pipe holds a limited amount, and a child
  // blocked on a full one would not end.
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) s.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: it ended abnormally";
  return s;
}

RoundTripDigests RunRoundTripInChild(const RoundTripCase& c, int cpuClass, bool oneProcessor,
                                     const std::string& keepIn) {
  // Three lines: the failure ("-" for none); the bytes and the digests; the PSNRs.
  const std::string s = RunInChild(
      [&c, &keepIn] {
        const RoundTripDigests r = RunRoundTrip(c, keepIn);
        std::ostringstream text;
        text << (r.failure.empty() ? "-" : r.failure) << '\n' << r.bytes << ' ' << r.compressed;
        for (std::uint64_t v : r.decoded) text << ' ' << v;
        text << '\n';
        // Seventeen significant digits bring a double back exactly when it is parsed.
        text.precision(17);
        for (double v : r.psnr) text << v << ' ';
        return text.str();
      },
      cpuClass, oneProcessor ? 1 : 0);
  RoundTripDigests d;
  std::istringstream text(s);
  std::getline(text, d.failure);
  // When the child failed, its whole text is one line: it stays in `failure`, and the sizes,
  // digests and PSNRs stay zero or empty.
  if (d.failure == "-") d.failure.clear();
  std::string line;
  std::getline(text, line);
  std::istringstream digests(line);
  digests >> d.bytes >> d.compressed;
  for (std::uint64_t v; digests >> v;) d.decoded.push_back(v);
  // "inf" and "nan" as the child wrote them, which operator>> does not read.
  for (std::string word; text >> word;) d.psnr.push_back(std::strtod(word.c_str(), nullptr));
  return d;
}

}  // namespace vantor::codecs::tools
