// The indexes of one movie file: an AVI file whose video is in one of the
// board's formats (board JPEG frames with or without alpha, uncompressed board
// frames, DV) with an optional PCM audio stream, or a PCM WAVE file. Opening
// records every video frame's and audio chunk's file position and size; the
// lookups and frame reads that the movie object and the time-line data
// sources make work on these indexes only and may run on any thread at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace vps {

class ReadOnlyFile;

// Video kinds and the audio flag of a movie's data type.
inline constexpr LONG kMovieYCrCb = 1;        // "vntu"
inline constexpr LONG kMovieJpeg = 2;         // "vntd"
inline constexpr LONG kMovieCompressed = 34;  // "vntt"
inline constexpr LONG kMovieDv = 65537;
inline constexpr LONG kMovieAudio = 4096;

// Results of the movie's file handling.
inline constexpr HRESULT kMovieBadFormat = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);  // 0x8007000B
inline constexpr HRESULT kMovieShortRead = HRESULT_FROM_WIN32(ERROR_READ_FAULT);  // 0x8007001E
inline constexpr HRESULT kMovieCannotOpen = HRESULT_FROM_WIN32(ERROR_OPEN_FAILED);  // 0x8007006E
inline constexpr HRESULT kMovieBadFrame = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);  // 0x8007000D

// Why an AVI whose writer could not seek back (ffmpeg to a pipe: its RIFF
// and "movi" sizes all ones, no index, a frame count of 2^30) is not played.
inline constexpr char kStreamedAviReason[] =
    "it was written as a stream with its sizes unknown (as to a pipe): an AVI plays once written to a file, with "
    "its sizes and its index";
// A RIFF size its writer could not know.
inline constexpr std::uint32_t kUnknownRiffSize = 0xFFFFFFFF;

// Tells whether a compression code is one of the DV codes the play server decodes.
using DvFourCCTest = bool (*)(FOURCC code);
// The default list: "dvsd" only, in any case.
bool DefaultIsDvFourCC(FOURCC code);

class MovieFile {
 public:
  // Indexes the file (name in UTF-8). The name is kept also when this fails.
  HRESULT OpenFile(const std::string& name, DvFourCCTest is_dv = DefaultIsDvFourCC);

  const std::string& FileName() const { return name_; }
  // Why the last OpenFile failed, in words ("file not found", "24-bit PCM is
  // not supported", ...); empty after a success.
  const std::string& Reason() const { return reason_; }
  // The picture size a DV stream's frames have by their own headers.
  void SetDvFrame(LONG width, LONG height);
  // Why the file's sound is not played while its video is (an audio stream
  // in a format the play server does not play); empty when there is none.
  const std::string& SoundProblem() const { return sound_problem_; }
  // Drops what OpenFile found (the name stays) and keeps the reason.
  void Refuse(std::string reason);
  LONG Type() const { return type_; }
  double FrameRate() const { return frame_rate_; }
  LONG FrameCount() const { return static_cast<LONG>(frame_size_.size()); }
  LONG Width() const { return width_; }
  LONG Height() const { return height_; }
  double VideoDuration() const { return FrameCount() / frame_rate_; }
  double AudioDuration() const;
  double AudioRate() const;
  std::int64_t AudioSamples() const { return samples_; }
  bool HasVideoIndex() const { return !frame_size_.empty(); }
  bool HasAudioIndex() const { return (type_ & kMovieAudio) && !chunk_size_.empty(); }

  HRESULT GetVideoPosition(double time, ULONG* size, ULONG* low, LONG* high) const;
  HRESULT GetAudioPosition(double time, LONG* chunk, ULONG* offset) const;
  HRESULT GetAudioChunkPosition(LONG chunk, ULONG* size, ULONG* low, LONG* high) const;
  HRESULT GetAudioFormatSize(LONG* size) const;
  HRESULT GetAudioFormat(BYTE* buffer, LONG size) const;

  // The frame shown at `time`, read from the file anew.
  HRESULT ReadFrame(double time, std::vector<BYTE>* frame) const;
  // An uncompressed ("vntu") frame as a 4:2:2 picture of 2·W·H bytes, field 1
  // in the first half: each field is one record of kind 0 of exactly W·H bytes
  // (0x8007000D otherwise); a missing field repeats the other.
  HRESULT UncompressedFrameToPicture(const std::vector<BYTE>& frame, std::vector<BYTE>* picture) const;

 private:
  // Frame index for a time, after stepping back over repeated (size 0) entries.
  HRESULT LookUpFrame(double time, std::size_t* index) const;
  HRESULT OpenWave(ReadOnlyFile& file);
  HRESULT OpenAvi(const std::string& name, DvFourCCTest is_dv);

  std::string name_;
  std::string reason_;
  std::string sound_problem_;
  LONG type_ = 0;
  double frame_rate_ = 25.0;
  LONG width_ = 16;
  LONG height_ = 16;
  std::vector<ULONG> frame_size_, frame_low_;
  std::vector<LONG> frame_high_;
  std::vector<BYTE> audio_format_;
  std::vector<ULONG> chunk_size_, chunk_low_;
  std::vector<LONG> chunk_high_;
  std::int64_t samples_ = 0;
};

}  // namespace vps
