// The demo's media, made with the system's own classes and codecs: pictures
// (each naming itself on screen) and a logo with alpha through the play
// server's picture class, a crawl and a roll title (scripts and their
// pictures), an animated logo (a movie with a key, VNTT through vntd), a DV
// clip in an AVI through the DV codec and the AVI writer, a WAV, and a play
// list that uses every kind of item that plays.
#pragma once

#include <functional>
#include <string>

struct DemoMedia {
  std::string list, default1, default2;
  double expectedSeconds = 0;  // the list's length when it plays without a gap
};

// Every file is written aside and renamed when whole; a write that fails
// ends the making with `error` naming the file and the reason. `ended`, the
// program's end request, is looked at before each file and each frame of a
// movie: once it says so the making stops there, false with `error` empty
// (what is made stays, whole; the movie under way goes).
bool MakeDemoMedia(const std::string& dir, DemoMedia& media, std::string& error,
                   const std::function<bool()>& ended = {});
// The demo's DV clip alone: `frames` frames of colour bars with a moving box
// and a tone, DV ("dvsd") through the DV codec, written by the AVI writer
// under "PATH.part" and renamed when whole. `noCodec` tells a machine without
// the DV codec or the writer (the clip is then left out) from a failed write;
// stopped by `ended`, false with `error` empty and nothing left.
bool WriteDemoClip(const std::string& path, int frames, std::string& error, bool* noCodec = nullptr,
                   const std::function<bool()>& ended = {});
// The demo's animated logo: a silent movie with a key (VNTT through vntd).
bool WriteAlphaMovie(const std::string& path, int frames, std::string& error, bool* noCodec = nullptr,
                     const std::function<bool()>& ended = {});
