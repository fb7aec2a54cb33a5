/*
 * Places decoded DV segments in a 4:2:2 frame by working out where each of a segment's five
 * macroblocks lands and handing those addresses to pixel kernels. The constructor picks the
 * kernels from sampling, width and processor features. PutSegment gathers ordinary macroblocks
 * into one job for the main kernel and sends border ones singly to the first-column or edge
 * kernel. The frame address must be set before PutSegment, which adds offsets to it directly.
 */
#include "codecs/DVCPRO50/engine/board_writers.h"

#include "codecs/DVCPRO50/engine/engine_heap.h"
#include "codecs/common/cpu_features.h"

namespace kvdv {

// A frame has 10 sequences at 480 lines and 12 otherwise, doubled for 4:2:2, so 576 lines of 4:2:2
// give 24.
DevSegmentWriter::DevSegmentWriter(Sampling sampling, int lines, int width, DWORD features)
    : sampling_(sampling),
      lines_(lines),
      width_(width),
      sequences_((lines == 480 ? 10 : 12) * (sampling == Sampling::k422 ? 2 : 1)),
      firstSegments_(sampling == Sampling::k411 ? 6 : 3) {
  const bool wide = width == 768;
  auto pick = [features](WriterKernel plain, WriterKernel stream) { return PickKernel(plain, stream, features); };
  switch (sampling) {
    case Sampling::k411:
      main_ = pick(Put411Board, Put411BoardStream);
      // 4:1:1 needs an edge kernel at both widths, because 720 is not a multiple of its 32-pixel
      // macroblock width.
      edge_ = wide ? pick(Put411EdgeBoardRight, Put411EdgeBoardRightStream) : pick(Put411EdgeBoard, Put411EdgeBoardStream);
      if (wide) first_ = pick(Put411BoardFirst, Put411BoardFirstStream);
      break;
    case Sampling::k420:
      main_ = pick(Put420Board, Put420BoardStream);
      if (wide) {
        first_ = pick(Put420BoardFirst, Put420BoardFirstStream);
        edge_ = pick(Put420BoardRight, Put420BoardRightStream);
      }
      break;
    case Sampling::k422:
      // DVCPRO50 gets its borders too: the FIFO's old bytes never show.
      main_ = pick(Put422Board, Put422BoardStream);
      if (wide) {
        first_ = pick(Put422BoardFirst, Put422BoardFirstStream);
        edge_ = pick(Put422BoardRight, Put422BoardRightStream);
      }
      break;
  }
}

void DevSegmentWriter::PutSegment(const SegmentBufferPool& pool, std::uint32_t sequence, int segment) {
  const std::ptrdiff_t line = 2 * static_cast<std::ptrdiff_t>(width_);
  const std::ptrdiff_t half = line * lines_ / 2;
  // The 48 pixels beyond 720 are split evenly, 24 on each side.
  const int x0 = width_ == 768 ? 24 : 0;
  WriterJob job{};
  job.rowDistance = line;
  job.fieldDistance = evenFirst_ ? half : -half;  // where the macroblock's odd lines are
  int count = 0;
  for (int j = 0; j < 5; ++j) {
    // The doubled 4:2:2 count is halved again, so this argument is 10 or 12 for every sampling.
    const MacroblockPlace at = MacroblockPositions(sampling_, sequences_ / (sampling_ == Sampling::k422 ? 2 : 1),
                                                   static_cast<int>(sequence), segment, j);
    // The macroblock's top line is even: line y / 2 of its half.
    std::uint8_t* destination =
        frame_ + (evenFirst_ ? 0 : half) + (at.y / 2) * line + 2 * static_cast<std::ptrdiff_t>(at.x + x0);
    // A border kernel takes macroblock 3 in the first segments (0 to 5 for 4:1:1, otherwise 0 to
    // 2) and macroblock 4 from segment 24 on, if that kernel was set.
    WriterKernel own = nullptr;
    if (first_ && j == 3 && segment < firstSegments_) own = first_;
    else if (edge_ && j == 4 && segment >= 24) own = edge_;
    if (own) {
      // A copy keeps the pairs already gathered for the main kernel intact.
      WriterJob one = job;
      one.pairs[0] = {pool.FirstBlock(j), destination};
      one.pairs[1] = {nullptr, nullptr};
      own(one);
      continue;
    }
    job.pairs[count++] = {pool.FirstBlock(j), destination};
  }
  // The null pair ends the list, which may be shorter than five.
  job.pairs[count] = {nullptr, nullptr};
  main_(job);
}

DevSegmentWriter* CreateDevSegmentWriter(DWORD kind, int lines, int width, DWORD features) {
  if ((lines != 480 && lines != 576) || (width != 720 && width != 768)) return nullptr;
  const bool wide = width == 768, ntsc = lines == 480;
  if (kind == kFourCC_KV50) {
    if (ntsc) return wide ? static_cast<DevSegmentWriter*>(HeapNew<DevSegmentWriter525Pro50Wide>(features)) : HeapNew<DevSegmentWriter525Pro50>(features);
    return wide ? static_cast<DevSegmentWriter*>(HeapNew<DevSegmentWriter625Pro50Wide>(features)) : HeapNew<DevSegmentWriter625Pro50>(features);
  }
  // The line count is tested before KV25 because at 480 lines KV25 and KVDV share the same 4:1:1
  // writers.
  if (ntsc) return wide ? static_cast<DevSegmentWriter*>(HeapNew<DevSegmentWriter525Wide>(features)) : HeapNew<DevSegmentWriter525>(features);
  if (kind == kFourCC_KV25)
    return wide ? static_cast<DevSegmentWriter*>(HeapNew<DevSegmentWriter625ProWide>(features)) : HeapNew<DevSegmentWriter625Pro>(features);
  return wide ? static_cast<DevSegmentWriter*>(HeapNew<DevSegmentWriter625Wide>(features)) : HeapNew<DevSegmentWriter625>(features);
}

}  // namespace kvdv
