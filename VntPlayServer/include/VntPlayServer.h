// The play server's type library VNTPLAYSERVERLib: class and interface
// identifiers, enumerations and the interfaces in their vtable order (dual
// interfaces start at slot 7, after IUnknown and IDispatch). Clients include
// this header and create the classes through COM. Each class adds its
// interfaces here as it comes.
#pragma once

#include "VntBoardSrv.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

// The library, class and interface identifiers are the binary contract with clients, which carry
// them compiled in. Changing a digit makes an existing client's lookup fail although both sides
// still build. Being inline constexpr, an identifier can sit in a header included by many sources
// without a duplicate definition at link time.
inline constexpr GUID LIBID_VNTPLAYSERVERLib = vantor::com::MakeGUID("{5255D08F-3355-11D3-91CE-0000B492A2F6}");

// The twelve classes.
inline constexpr CLSID CLSID_VntPlayYCrCbImage = vantor::com::MakeGUID("{5255D0A0-3355-11D3-91CE-0000B492A2F6}");
inline constexpr CLSID CLSID_VntPlayJPEGImage = vantor::com::MakeGUID("{AA0344BA-5307-11D3-923D-0000B492A2F6}");
inline constexpr CLSID CLSID_VntPlayMovie = vantor::com::MakeGUID("{CC998632-52D6-11D3-923D-0000B492A2F6}");
inline constexpr CLSID CLSID_VntPlayServer = vantor::com::MakeGUID("{6E10455B-5638-11D3-9247-0000B492A2F6}");
inline constexpr CLSID CLSID_VntPlaySuperClip = vantor::com::MakeGUID("{FB890E8C-5915-11D3-924D-0000B492A2F6}");
inline constexpr CLSID CLSID_VntPlayTimeline = vantor::com::MakeGUID("{CB052B08-594D-11D3-924D-0000B492A2F6}");
// This differs from IID_IVntPlaySuperClipPlayerOld in a single digit, 1BF94BEE here against
// 1BF94BED there. Class and interface identifiers have the same underlying type in COM, so the
// compiler accepts one in place of the other and the mistake shows up as a failed call at run
// time.
inline constexpr CLSID CLSID_VntPlaySuperClipPlayer = vantor::com::MakeGUID("{1BF94BEE-5DFA-11D3-925A-0000B492A2F6}");
inline constexpr CLSID CLSID_VntPlayTitleImage = vantor::com::MakeGUID("{F9B1F5B0-4596-11D4-8A2E-0000B492A2F6}");
inline constexpr CLSID CLSID_VntPlayTitleImageReference =
    vantor::com::MakeGUID("{67E589EF-7C6F-4388-BCDC-00217BD9D807}");
inline constexpr CLSID CLSID_VntPlayTitleMove = vantor::com::MakeGUID("{86779D1B-C46B-4401-892B-9308569CE82B}");
inline constexpr CLSID CLSID_VntPlaySlideShow = vantor::com::MakeGUID("{02CA82D4-67C0-40D5-9C7D-4B6119506598}");
inline constexpr CLSID CLSID_VntPlaySimpleTitlePlayer = vantor::com::MakeGUID("{A73E29AD-28A3-47E8-A1B4-EA690A53DC19}");

// Data type of a picture: bit 0 YCrCb plane, bit 4 alpha plane; bit 1 JPEG
// colour fields, bit 5 run-length alpha fields.
enum VntPlayDataType : int {
  // No bit is set, so a test with & against any other value gives 0.
  VntPlayNone = 0,
  VntPlayYCrCb = 1,
  VntPlayJPEG = 2,
  VntPlayAlpha = 16,
  // The two plane bits together: 1 | 16 = 17. Test for one plane with &, not ==, because 17 ==
  // VntPlayYCrCb is false although the plane is there.
  VntPlayYCrCbAlpha = 17,
  // Alpha has two possible bits, 16 for a plane and 32 for run-length fields. A test for alpha in
  // either form needs the mask 48: 34 & 16 is 0, while 34 & 48 is 32.
  VntPlayRLEAlpha = 32,
  // The compressed pair, JPEG colour with run-length alpha: 2 | 32 = 34. It shares no bit with
  // VntPlayYCrCbAlpha (17), so 34 & 17 is 0.
  VntPlayCompressed = 34,
};

// Where a picture goes on the board: bank A, bank B, both, the alpha bank.
enum VntPlayShowType : int {
  VntPlayShowA = 1,
  VntPlayShowB = 2,
  // Bank A and bank B as bits: 1 | 2 = 3, so a test with & finds either bank in it.
  VntPlayShowAB = 3,
  // A bit of its own, outside the 3 of VntPlayShowAB: showing on both picture banks does not
  // include the alpha bank.
  VntPlayShowAlpha = 4,
};

// Clicks avoided at a clip's audio: none, a ramp at its start, at its end, both.
enum DeclickType : int {
  DeclickNone = 0,
  DeclickStart = 1,
  DeclickEnd = 2,
  // The two ends as bits: 1 | 2 = 3. AudioResampler::SetDeclick takes the same two choices as
  // separate start and end arguments, each switched on by any nonzero value.
  DeclickBoth = 3,
};

// ---- YCrCb image ----
inline constexpr IID IID_IVntPlayYCrCbImage = vantor::com::MakeGUID("{A79A1165-2273-11D4-89DE-0000B492A2F6}");
inline constexpr IID IID_IVntPlayYCrCbImageData = vantor::com::MakeGUID("{12F77BB3-4FBC-11D3-9236-0000B492A2F6}");
// The identifier of the shorter, earlier interface stays beside the newer one, so that a client
// asking for either can be answered. The same pairing is used for the super-clip, the timeline,
// the player and the server.
inline constexpr IID IID_IVntPlayYCrCbImageOld = vantor::com::MakeGUID("{5255D09D-3355-11D3-91CE-0000B492A2F6}");

// The slots are counted from IUnknown's three (0 to 2) and IDispatch's four (3 to 6), which makes
// the first method here 7. Clients call by slot, not by name: a method inserted before Show would
// take slot 16, and a client built earlier would land in it with Show's arguments.
struct IVntPlayYCrCbImageOld : IDispatch {
  STDMETHOD(GetImageInfo)(VntPlayDataType* type, LONG* width, LONG* height) PURE;             // 7
  // The text comes back as a BSTR. By COM convention the caller owns it and releases it with
  // SysFreeString.
  STDMETHOD(GetImportFilter)(BSTR* filter) PURE;                                               // 8
  STDMETHOD(GetExportFilter)(BSTR* filter) PURE;                                               // 9
  STDMETHOD(LoadFromFile)(BSTR fileName, LONG filterIndex) PURE;                               // 10
  // BOOL is a 32-bit integer in which any nonzero value means true, unlike the 16-bit VARIANT_BOOL
  // of Automation, whose true is -1.
  STDMETHOD(SaveToFile)(BSTR fileName, LONG filterIndex, BOOL checkExtension) PURE;            // 11
  STDMETHOD(LoadAlphaFromFile)(BSTR fileName, LONG filterIndex) PURE;                          // 12
  STDMETHOD(SaveAlphaToFile)(BSTR fileName, LONG filterIndex, BOOL checkExtension) PURE;       // 13
  STDMETHOD(CombineImageWithAlpha)(IUnknown* image, IUnknown* alpha) PURE;                     // 14
  STDMETHOD(Filtrate)(LONG filterType, BYTE maxAlphaNoise) PURE;                               // 15
  STDMETHOD(Show)(IUnknown* board, VntPlayShowType show) PURE;                                 // 16
  STDMETHOD(ShowClipped)(IUnknown* board, VntPlayShowType show, LONG x, LONG y, LONG w, LONG h) PURE;  // 17
};

// Deriving from the older interface repeats slots 7 to 17 unchanged and appends 18 and 19, so one
// vtable can serve both identifiers. Further methods belong in a new derived interface with its
// own identifier, since a client cannot tell from an unchanged identifier whether an added slot
// exists.
struct IVntPlayYCrCbImage : IVntPlayYCrCbImageOld {
  STDMETHOD(ExpandByColor)(LONG left, LONG right, LONG up, LONG down, ULONG colour) PURE;  // 18
  STDMETHOD(ChangeDataType)(VntPlayDataType type) PURE;                                    // 19
};

// This derives straight from IUnknown, so its methods start at slot 3 and cannot be called through
// IDispatch::Invoke. It carries raw byte buffers with a separate size. Reach it with
// QueryInterface; a cast from the dual interface would call through the wrong slots.
struct IVntPlayYCrCbImageData : IUnknown {
  STDMETHOD(GetImageData)(BYTE* buffer, LONG size) PURE;                                          // 3
  STDMETHOD(GetYCrCbData)(BYTE* buffer, LONG size) PURE;                                          // 4
  STDMETHOD(GetAlphaData)(BYTE* buffer, LONG size) PURE;                                          // 5
  STDMETHOD(SetImageData)(VntPlayDataType type, LONG width, LONG height, BYTE* buffer, LONG size) PURE;  // 6
  // The caller supplies the buffers of the Get calls, and this method reports the size for the
  // wanted data type, so ask here before allocating. The answer holds for that type: colour with
  // alpha needs another size than colour alone.
  STDMETHOD(GetBufferSize)(VntPlayDataType need, LONG* size) PURE;                                // 7
  STDMETHOD(PutImageDataToFifo)(VntPlayDataType need, VntPlayShowType show, IUnknown* fifo, LONG frame,
                                BYTE* buffer, LONG size) PURE;                                    // 8
  STDMETHOD(GetRGBData)(BYTE* buffer, LONG size) PURE;                                            // 9
  STDMETHOD(SetRGBData)(VntPlayDataType type, LONG width, LONG height, BYTE* buffer, LONG size) PURE;  // 10
};

// ---- JPEG image ----
inline constexpr IID IID_IVntPlayJPEGImage = vantor::com::MakeGUID("{AA0344B9-5307-11D3-923D-0000B492A2F6}");
inline constexpr IID IID_IVntPlayJPEGImageData = vantor::com::MakeGUID("{A0E45FD5-530F-11D3-923D-0000B492A2F6}");

// Some names match the YCrCb image's, but the layout does not: LoadFromFile is slot 8 here and 10
// there, and GetImageInfo takes a fourth pointer. The two interfaces cannot stand in for each
// other, even for the methods they seem to share.
struct IVntPlayJPEGImage : IDispatch {
  STDMETHOD(GetImageInfo)(VntPlayDataType* type, LONG* width, LONG* height, LONG* compressedSize) PURE;  // 7
  STDMETHOD(LoadFromFile)(BSTR fileName) PURE;                     // 8
  STDMETHOD(SaveToFile)(BSTR fileName) PURE;                       // 9
  // The other picture is passed as a plain IUnknown, so the signature does not enforce its class.
  // The compiler accepts any COM object here, and whether it fits can only be found out at run
  // time.
  STDMETHOD(CompressFromImage)(IUnknown* image, LONG quality) PURE;  // 10
  STDMETHOD(DecompressToImage)(IUnknown* image) PURE;              // 11
  STDMETHOD(Show)(IUnknown* board, VntPlayShowType show) PURE;     // 12
};

struct IVntPlayJPEGImageData : IUnknown {
  STDMETHOD(GetCompressedData)(BYTE* buffer, LONG size) PURE;                         // 3
  STDMETHOD(SetCompressedData)(LONG width, LONG height, BYTE* buffer, LONG size) PURE;  // 4
  // The size of a compressed picture depends on its contents, not just on its width and height, so
  // ask for it again after the picture has changed.
  STDMETHOD(GetBufferSize)(VntPlayDataType need, LONG* size) PURE;                    // 5
  STDMETHOD(PutImageDataToFifo)(VntPlayDataType need, IUnknown* fifo, LONG frame, BYTE* buffer, LONG size) PURE;  // 6
};

// ---- Title image and title image reference ----
inline constexpr IID IID_IVntPlayTitleImage = vantor::com::MakeGUID("{F9B1F5AF-4596-11D4-8A2E-0000B492A2F6}");
inline constexpr IID IID_IVntPlayTitleImageData = vantor::com::MakeGUID("{10A68CB2-82DC-419B-AB5E-F37A6F04C6A6}");
inline constexpr IID IID_IVntPlayTitleImageReference =
    vantor::com::MakeGUID("{B1E2A9AF-4AAE-4B90-A7D0-68D4021737B5}");

// There is no VntPlayDataType in this interface: GetImageInfo returns just the two dimensions.
// Filtrate and ExpandByColor have the YCrCb image's parameters but sit at slots 12 and 13 instead
// of 15 and 18.
struct IVntPlayTitleImage : IDispatch {
  STDMETHOD(GetImageInfo)(LONG* width, LONG* height) PURE;                                 // 7
  STDMETHOD(GetImportFilter)(BSTR* filter) PURE;                                           // 8
  STDMETHOD(GetExportFilter)(BSTR* filter) PURE;                                           // 9
  STDMETHOD(LoadFromFile)(BSTR fileName, LONG filterIndex) PURE;                           // 10
  STDMETHOD(SaveToFile)(BSTR fileName, LONG filterIndex, BOOL checkExtension) PURE;        // 11
  STDMETHOD(Filtrate)(LONG filterType, BYTE maxAlphaNoise) PURE;                           // 12
  STDMETHOD(ExpandByColor)(LONG left, LONG right, LONG up, LONG down, ULONG colour) PURE;  // 13
  STDMETHOD(Lock)() PURE;                                                                  // 14
  STDMETHOD(Unlock)() PURE;                                                                // 15
};

struct IVntPlayTitleImageData : IUnknown {
  STDMETHOD(GetImageData)(BYTE* buffer, LONG size) PURE;                             // 3
  STDMETHOD(SetImageData)(LONG width, LONG height, BYTE* buffer, LONG size) PURE;  // 4
  STDMETHOD(GetRGBData)(BYTE* buffer, LONG size) PURE;                               // 5
  STDMETHOD(SetRGBData)(LONG width, LONG height, BYTE* buffer, LONG size) PURE;    // 6
};

struct IVntPlayTitleImageReference : IDispatch {
  STDMETHOD(Init)(BSTR fileName, LONG filterIndex) PURE;                       // 7
  STDMETHOD(GetImageInfo)(BSTR* fileName, LONG* width, LONG* height) PURE;     // 8
  // An interface pointer handed out through a parameter carries a reference by COM convention, so
  // the caller must Release the image when done with it.
  STDMETHOD(get_TitleImage)(IVntPlayTitleImage** image) PURE;                  // 9
  STDMETHOD(Lock)() PURE;                                                      // 10
  STDMETHOD(Unlock)() PURE;                                                    // 11
};

// ---- The image-file converter the picture classes read other files through ----
inline constexpr CLSID CLSID_ImageFileConverter = vantor::com::MakeGUID("{75EEB6C2-95BA-11D2-89F9-00403396C5A3}");
// The converter is a separate COM class with its own identifiers. Its interfaces below describe
// its vtable and cannot be rearranged to suit this library.
inline constexpr IID IID_IImageFileConverter = vantor::com::MakeGUID("{88C0BB7D-06E0-4657-B1C9-DD894A6A44C5}");
// Our own identifier for the converter's picture objects.
inline constexpr IID IID_IImageFilePicture = vantor::com::MakeGUID("{3C5E27A1-6D0B-4F8E-9A43-1E7B5C2D90F4}");

// The two Reserved methods hold places in the vtable. Without Reserved3, GetPixels would move from
// slot 4 to 3, and without Reserved6, CompleteRead would move from 7 to 6, so calls would reach
// the wrong function.
struct IImageFilePicture : IUnknown {
  STDMETHOD(Reserved3)() PURE;                               // 3
  // Blue, green, red, alpha; rows bottom-up; width * height * 4 bytes.
  STDMETHOD(GetPixels)(BYTE* buffer) PURE;                   // 4
  // Call this before GetPixels, which receives no buffer size and so cannot check it. A picture of
  // 720 x 576 needs 720 * 576 * 4 = 1,658,880 bytes. As the rows run bottom-up, the top left pixel
  // of a picture 2 wide and 3 high starts at byte (3 - 1) * 2 * 4 = 16.
  STDMETHOD(GetSize)(LONG* width, LONG* height) PURE;        // 5
  STDMETHOD(Reserved6)() PURE;                               // 6
  STDMETHOD(CompleteRead)(LONG first, LONG second) PURE;     // 7
};

// Text is passed here as char strings, not BSTRs, so a file name from the picture interfaces has
// to be converted first. The filter text is released with CoTaskMemFree, not SysFreeString, and
// the picture from Open with Release.
struct IImageFileConverter : IUnknown {
  // An open-dialog filter text from the COM task allocator; the second value is not used.
  STDMETHOD(GetFilterText)(char** text, LONG* unused) PURE;                                 // 3
  // Index 0: the type follows the file name's extension; 1 and above: the filter's entries.
  STDMETHOD(Open)(const char* fileName, LONG filterIndex, IImageFilePicture** picture) PURE;  // 4
};

// ---- Super-clip ----
inline constexpr IID IID_IVntPlaySuperClip = vantor::com::MakeGUID("{1E928A8F-0524-11D4-8995-0000B492A2F6}");
inline constexpr IID IID_IVntPlaySuperClipOld = vantor::com::MakeGUID("{FB890E89-5915-11D3-924D-0000B492A2F6}");

// The Add methods take lengths, not end points: a fragment with start 2.0 and duration 3.0 covers
// 2.0 to 5.0 of its source.
struct IVntPlaySuperClipOld : IDispatch {
  STDMETHOD(GetSuperClipInfo)(VntPlayDataType* kinds, VntPlayShowType* banks) PURE;                    // 7
  STDMETHOD(get_Duration)(double* duration) PURE;                                                      // 8
  STDMETHOD(AddEmpty)(double duration) PURE;                                                           // 9
  STDMETHOD(AddYCrCbImage)(IUnknown* image, double duration) PURE;                                     // 10
  STDMETHOD(AddJPEGImage)(IUnknown* image, double duration) PURE;                                      // 11
  STDMETHOD(AddMovieFragment)(IUnknown* movie, double start, double duration) PURE;                    // 12
  STDMETHOD(AddMovie)(IUnknown* movie) PURE;                                                           // 13
  // The frame rate comes before start and duration, not after them. All three are doubles, so
  // arguments given in AddMovieFragment's order with the rate at the end compile without a warning
  // and mean something else.
  STDMETHOD(AddMovieFragmentWithFrameRate)(IUnknown* movie, double frameRate, double start, double duration) PURE;  // 14
};

// Slots 7 to 14 come from the older interface, and the methods with sound, projects and nested
// clips follow from 15. The older methods keep their signatures; sound needed new names because a
// changed parameter list would break clients already calling those slots.
struct IVntPlaySuperClip : IVntPlaySuperClipOld {
  // AudioResampler cuts a fade to the clip's length, so a fade-in of 5 seconds on a 3 second clip
  // reaches full level at the clip's end. Its declick ramp is halved to fit too: with a ramp of
  // 100 frames, a clip of 150 frames gets 75 at each end.
  STDMETHOD(AddMovieWithAudio)(IUnknown* movie, double volume, double fadeIn, double fadeOut,
                               DeclickType declick) PURE;  // 15
  STDMETHOD(AddMovieFragmentWithAudio)(IUnknown* movie, double start, double duration, double volume, double fadeIn,
                                       double fadeOut, DeclickType declick) PURE;  // 16
  // Six doubles in a row precede the declick type: frame rate, start, duration, volume, fade-in,
  // fade-out. The compiler cannot notice two of them exchanged, so check a call against this
  // order.
  STDMETHOD(AddMovieFragmentWithFrameRateAndAudio)(IUnknown* movie, double frameRate, double start, double duration,
                                                   double volume, double fadeIn, double fadeOut,
                                                   DeclickType declick) PURE;  // 17
  STDMETHOD(GetProjectFilter)(BSTR* filter) PURE;                                          // 18
  STDMETHOD(AddProject)(BSTR fileName) PURE;                                               // 19
  STDMETHOD(GetWindowSize)(LONG* width, LONG* height) PURE;                                // 20
  STDMETHOD(AddSuperClipFragment)(IUnknown* superClip, double start, double duration) PURE;  // 21
  STDMETHOD(GetFilledDataInfo)(VntPlayDataType* kinds, LONG* width, LONG* height) PURE;    // 22
  STDMETHOD(GetFilledDataType)(double start, double duration, VntPlayDataType* kinds) PURE;  // 23
};

// ---- Timeline ----
// Playback state of a timeline or player.
enum VntPlaybackState : int {
  VntPlaybackStopped = 0,
  VntPlaybackPreparing = 1,
  VntPlaybackPrepared = 2,
  VntPlaybackPaused = 3,
  VntPlaybackPlaying = 4,
  // The values are not a scale of progress: this one is the highest but is a stopped state. A test
  // such as state >= VntPlaybackPrepared would count it as ready, so compare with the wanted
  // states one by one.
  VntPlaybackStopOnError = 5,
};

// How a timeline's FIFO shows its frames: by the board's time, or every frame in turn.
enum VntPlayFifoType : int {
  // Being zero, this is also what a zero-initialised variable selects.
  VntPlayRealtimeFifo = 0,
  VntPlayFifoAllImages = 1,
};

inline constexpr IID IID_IVntPlayTimeline = vantor::com::MakeGUID("{3FEF5C55-056D-11D4-8997-0000B492A2F6}");
inline constexpr IID IID_IVntPlayTimelineOld = vantor::com::MakeGUID("{CB052B07-594D-11D3-924D-0000B492A2F6}");
inline constexpr IID IID_IVntPlayTimelineData = vantor::com::MakeGUID("{185F2C56-057B-11D4-8997-0000B492A2F6}");

// State is a property with a getter and a setter in neighbouring slots, while the three times are
// read-only. The methods return an HRESULT, so values come back through pointers and mean
// something only when the call succeeded.
struct IVntPlayTimelineOld : IDispatch {
  STDMETHOD(get_State)(VntPlaybackState* state) PURE;                                   // 7
  STDMETHOD(put_State)(VntPlaybackState state) PURE;                                    // 8
  STDMETHOD(get_FreeTime)(double* seconds) PURE;                                        // 9
  STDMETHOD(get_CurrentTime)(double* seconds) PURE;                                     // 10
  STDMETHOD(get_RestTime)(double* seconds) PURE;                                        // 11
  STDMETHOD(AddEmpty)(double duration) PURE;                                            // 12
  STDMETHOD(AddSuperClip)(IUnknown* superClip) PURE;                                    // 13
  STDMETHOD(GetFilledDataInfo)(double start, double duration, VntPlayDataType* kinds,
                               VntPlayShowType* banks) PURE;                            // 14
  STDMETHOD(Reset)(VntPlayFifoType type) PURE;                                          // 15
  STDMETHOD(SetJPEGWindow)(LONG x, LONG y, LONG dx, LONG dy) PURE;                      // 16
  // Two results are in play here: the returned HRESULT tells whether the question was answered,
  // and *error holds the playback's own error. The text is a BSTR for the caller to free.
  STDMETHOD(GetPlaybackErrorDescription)(HRESULT* error, BSTR* text) PURE;              // 17
  STDMETHOD(get_FrameRateScale)(double* scale) PURE;                                    // 18
  STDMETHOD(put_FrameRateScale)(double scale) PURE;                                     // 19
};

// Slots 7 to 19 are the older interface's; sound volume, timed state changes, clip fragments and
// the FIFO type follow from 20 to 25.
struct IVntPlayTimeline : IVntPlayTimelineOld {
  STDMETHOD(get_SoundVolume)(double* volume) PURE;                                      // 20
  STDMETHOD(put_SoundVolume)(double volume) PURE;                                       // 21
  STDMETHOD(ChangeVolumeTo)(double volume, double seconds) PURE;                        // 22
  // boardTime is a moment on the board's clock, not a delay. To act in 2 seconds, read the
  // server's get_BoardTime and add to it: at 100.0, pass 102.0.
  STDMETHOD(SetStateAtBoardTime)(VntPlaybackState state, double boardTime) PURE;        // 23
  STDMETHOD(AddSuperClipFragment)(IUnknown* superClip, double start, double duration) PURE;  // 24
  STDMETHOD(GetFifoType)(VntPlayFifoType* type) PURE;                                   // 25
};

// The FIFO is handed out as IUnknown, the type in which PutImageDataToFifo of the picture data
// interfaces takes one. The caller holds a reference and must release it.
struct IVntPlayTimelineData : IUnknown {
  STDMETHOD(GetFifo)(IUnknown** fifo) PURE;  // 3
};

// ---- Super-clip player ----
inline constexpr IID IID_IVntPlaySuperClipPlayer = vantor::com::MakeGUID("{A6E763ED-E542-4894-819D-5BB848D18845}");
inline constexpr IID IID_IVntPlaySuperClipPlayerOld = vantor::com::MakeGUID("{1BF94BED-5DFA-11D3-925A-0000B492A2F6}");

// The states are the timeline's, but the slots part after put_State: get_CurrentTime is 9 here and
// 10 on a timeline. A player pointer used as a timeline would therefore read the wrong value,
// since slot 9 there is get_FreeTime.
struct IVntPlaySuperClipPlayerOld : IDispatch {
  STDMETHOD(get_State)(VntPlaybackState* state) PURE;     // 7
  STDMETHOD(put_State)(VntPlaybackState state) PURE;      // 8
  STDMETHOD(get_CurrentTime)(double* seconds) PURE;       // 9
  STDMETHOD(get_RestTime)(double* seconds) PURE;          // 10
  STDMETHOD(WaitState)(VntPlaybackState state) PURE;      // 11
};

// This adds one slot to the older player interface, so slots 7 to 11 serve both identifiers.
struct IVntPlaySuperClipPlayer : IVntPlaySuperClipPlayerOld {
  STDMETHOD(SetStateAtBoardTime)(VntPlaybackState state, double boardTime) PURE;  // 12
};

// ---- Titles: title move, slide show, simple title player ----
// The interface identifiers of the three title classes are our own.
inline constexpr IID IID_IVntPlayTitleMove = vantor::com::MakeGUID("{EB3F047D-343B-42F0-AF09-D567EFC95404}");
inline constexpr IID IID_IVntPlaySlideShow = vantor::com::MakeGUID("{1C26CDE1-BB95-42CC-A041-EB8D0BD2CD15}");
inline constexpr IID IID_IVntPlaySimpleTitlePlayer =
    vantor::com::MakeGUID("{FDDE10B5-9265-4033-9553-BD1268640F40}");

// The values fall into two pairs, 0 and 1 horizontal, 2 and 3 vertical. The axis decides how many
// sub-pixel phases a given precision stands for.
enum TitleMoveType : int {
  MoveToLeft = 0,
  MoveToRight = 1,
  MoveToUp = 2,
  MoveToDown = 3,
};

// Sub-pixel phases of a move: a crawl keeps 2 << precision, a roll 1 << precision.
enum TitleMovePrecisionType : int {
  // A crawl has 2 << 0 = 2 phases here and a roll 1 << 0 = 1, which means whole lines.
  LowestMovePrecision = 0,
  LowMovePrecision = 1,
  HighMovePrecision = 2,
  // A crawl has 2 << 3 = 16 phases here and a roll 1 << 3 = 8. Each step of precision doubles the
  // count.
  HighestMovePrecision = 3,
};

// Positions and lengths here measure distance along the move, not time. The current and reading
// positions are whole numbers, while the working position is a double and can lie between two of
// them.
struct IVntPlayTitleMove : IDispatch {
  STDMETHOD(GetRegionArea)(LONG* x0, LONG* y0, LONG* dx, LONG* dy) PURE;              // 7
  STDMETHOD(get_MovingType)(TitleMoveType* type) PURE;                                  // 8
  STDMETHOD(get_Precision)(TitleMovePrecisionType* precision) PURE;                     // 9
  STDMETHOD(get_State)(VntPlaybackState* state) PURE;                                   // 10
  STDMETHOD(put_State)(VntPlaybackState state) PURE;                                    // 11
  STDMETHOD(get_MaxStep)(double* pixelsPerSecond) PURE;                                 // 12
  STDMETHOD(get_StepScale)(double* scale) PURE;                                         // 13
  STDMETHOD(put_StepScale)(double scale) PURE;                                          // 14
  STDMETHOD(AddImage)(IUnknown* image) PURE;                                            // 15
  // This takes a whole length, while AddEmpty of the super-clip, timeline and slide show takes a
  // duration as a double. A duration of 2.5 passed here by mistake converts silently to 2.
  STDMETHOD(AddEmpty)(LONG length) PURE;                                                // 16
  STDMETHOD(get_FullLength)(LONG* length) PURE;                                         // 17
  STDMETHOD(get_CurrentPosition)(LONG* position) PURE;                                  // 18
  STDMETHOD(get_WorkingPosition)(double* position) PURE;                                // 19
  STDMETHOD(get_ReadingPosition)(LONG* position) PURE;                                  // 20
  STDMETHOD(get_RestPlaybackLength)(LONG* length) PURE;                                 // 21
  STDMETHOD(get_RestWorkingLength)(double* length) PURE;                                // 22
  STDMETHOD(get_RestReadingLength)(LONG* length) PURE;                                  // 23
  STDMETHOD(SetStateAtBoardTime)(VntPlaybackState state, double boardTime) PURE;        // 24
  // As with the clip fragments, the second number is a length: start 100 and length 50 take the
  // part from 100 to 150.
  STDMETHOD(AddImagePart)(IUnknown* image, LONG start, LONG length) PURE;               // 25
};

// This is the time-based counterpart of the title move: pictures get durations, and the full,
// current, working and remaining values are times in seconds, where the move has lengths.
struct IVntPlaySlideShow : IDispatch {
  STDMETHOD(GetRegionArea)(LONG* x0, LONG* y0, LONG* dx, LONG* dy) PURE;                  // 7
  STDMETHOD(get_State)(VntPlaybackState* state) PURE;                                       // 8
  STDMETHOD(put_State)(VntPlaybackState state) PURE;                                        // 9
  STDMETHOD(AddImage)(IUnknown* image, double duration) PURE;                               // 10
  STDMETHOD(AddEmpty)(double duration) PURE;                                                // 11
  STDMETHOD(get_FullTime)(double* seconds) PURE;                                            // 12
  STDMETHOD(get_CurrentTime)(double* seconds) PURE;                                         // 13
  STDMETHOD(get_WorkingTime)(double* seconds) PURE;                                         // 14
  STDMETHOD(get_RestPlaybackTime)(double* seconds) PURE;                                    // 15
  STDMETHOD(get_RestWorkingTime)(double* seconds) PURE;                                     // 16
  STDMETHOD(SetStateAtBoardTime)(VntPlaybackState state, double boardTime) PURE;            // 17
  // The fades are separate arguments beside the duration, and all three are doubles, so their
  // order is not checked by the compiler.
  STDMETHOD(AddImageSoft)(IUnknown* image, double duration, double fadeIn, double fadeOut) PURE;  // 18
};

// The length and position methods have the title move's names and types but lie one slot later:
// get_FullLength is 18 here and 17 there, and SetStateAtBoardTime 25 instead of 24.
struct IVntPlaySimpleTitlePlayer : IDispatch {
  STDMETHOD(get_TitleBank)(LONG* bank) PURE;                                     // 7
  STDMETHOD(put_TitleBank)(LONG bank) PURE;                                      // 8
  STDMETHOD(LoadScript)(BSTR fileName) PURE;                                     // 9
  STDMETHOD(LoadLogo)(BSTR fileName) PURE;                                       // 10
  STDMETHOD(get_UseLogo)(LONG* use) PURE;                                        // 11
  // The flag is a LONG, not a BOOL or VARIANT_BOOL, in both the getter and the setter.
  STDMETHOD(put_UseLogo)(LONG use) PURE;                                         // 12
  STDMETHOD(get_State)(VntPlaybackState* state) PURE;                            // 13
  STDMETHOD(put_State)(VntPlaybackState state) PURE;                             // 14
  STDMETHOD(StopOnNextImage)() PURE;                                             // 15
  STDMETHOD(get_SpeedScale)(double* scale) PURE;                                 // 16
  STDMETHOD(put_SpeedScale)(double scale) PURE;                                  // 17
  STDMETHOD(get_FullLength)(LONG* length) PURE;                                  // 18
  STDMETHOD(get_CurrentPosition)(LONG* position) PURE;                           // 19
  STDMETHOD(get_WorkingPosition)(double* position) PURE;                         // 20
  STDMETHOD(get_ReadingPosition)(LONG* position) PURE;                           // 21
  STDMETHOD(get_RestPlaybackLength)(LONG* length) PURE;                          // 22
  STDMETHOD(get_RestWorkingLength)(double* length) PURE;                         // 23
  STDMETHOD(get_RestReadingLength)(LONG* length) PURE;                           // 24
  STDMETHOD(SetStateAtBoardTime)(VntPlaybackState state, double boardTime) PURE;  // 25
};

// ---- Server ----
inline constexpr IID IID_IVntPlayServer = vantor::com::MakeGUID("{04B860D2-EB6D-11D3-9403-0000B492A2F6}");
inline constexpr IID IID_IVntPlayServerOld = vantor::com::MakeGUID("{6E10455A-5638-11D3-9247-0000B492A2F6}");
inline constexpr IID IID_IVntPlayServerData = vantor::com::MakeGUID("{C6ABFC8A-0573-11D4-8997-0000B492A2F6}");

// Board values and enumerations (VntStatusType, VntInputValuesType, ...) are
// those of the board driver server's library.
struct IVntPlayServerOld : IDispatch {
  STDMETHOD(get_Version)(LONG* version) PURE;                                                         // 7
  STDMETHOD(get_Status)(VntStatusType* status) PURE;                                                  // 8
  STDMETHOD(get_BoardsNumber)(LONG* count) PURE;                                                      // 9
  // A property with arguments: the board and the value's identifier select what is read or
  // written. The output, mixer and interconnect values follow the same pattern, each with its own
  // enumeration, so an identifier from one group does not fit another.
  STDMETHOD(get_InputValue)(LONG board, VntInputValuesType id, LONG* value) PURE;                     // 10
  STDMETHOD(put_InputValue)(LONG board, VntInputValuesType id, LONG value) PURE;                      // 11
  // Returns the limits and the default for one value of one board. Ask for them before a put call
  // rather than assuming the same range for other values or boards.
  STDMETHOD(GetInputValueRange)(LONG board, VntInputValuesType id, LONG* minimum, LONG* maximum,
                                LONG* def) PURE;                                                       // 12
  STDMETHOD(GetInputScale)(LONG board, LONG* x, LONG* y, LONG* width, LONG* height) PURE;             // 13
  STDMETHOD(SetInputScale)(LONG board, LONG x, LONG y, LONG width, LONG height) PURE;                 // 14
  STDMETHOD(GetInputNames)(LONG board, BSTR* names) PURE;                                             // 15
  STDMETHOD(get_OutputValue)(LONG board, VntOutputValuesType id, LONG* value) PURE;                   // 16
  STDMETHOD(put_OutputValue)(LONG board, VntOutputValuesType id, LONG value) PURE;                    // 17
  STDMETHOD(GetOutputValueRange)(LONG board, VntOutputValuesType id, LONG* minimum, LONG* maximum,
                                 LONG* def) PURE;                                                      // 18
  STDMETHOD(GetOutputFormat)(LONG board, LONG* width, LONG* height, double* frameRate) PURE;          // 19
  STDMETHOD(get_MixerValue)(LONG board, VntMixerValuesType id, LONG* value) PURE;                     // 20
  STDMETHOD(put_MixerValue)(LONG board, VntMixerValuesType id, LONG value) PURE;                      // 21
  STDMETHOD(GetMixerValueRange)(LONG board, VntMixerValuesType id, LONG* minimum, LONG* maximum,
                                LONG* def) PURE;                                                       // 22
  STDMETHOD(get_InterconnectValue)(LONG board, VntInterconnectValuesType id, LONG* value) PURE;       // 23
  STDMETHOD(put_InterconnectValue)(LONG board, VntInterconnectValuesType id, LONG value) PURE;        // 24
  STDMETHOD(GetInterconnectValueRange)(LONG board, VntInterconnectValuesType id, LONG* minimum, LONG* maximum,
                                       LONG* def) PURE;                                                // 25
  STDMETHOD(SetVantorDriver)(IUnknown* driver) PURE;                                                  // 26
  // The first four coordinates select a rectangle of the picture, and the last two give its
  // position. All six are LONGs, so an exchanged pair compiles unnoticed.
  STDMETHOD(ShowYCrCbImage)(LONG board, VntPlayShowType showOn, IUnknown* image, LONG xClip, LONG yClip,
                            LONG wClip, LONG hClip, LONG xPos, LONG yPos) PURE;                       // 27
  // This hands out the newer clip interface although it stands in the older server interface, so
  // slots 15 to 23 can be called without another QueryInterface. The caller releases the clip.
  STDMETHOD(get_SuperClip)(VntPlayDataType dataType, VntPlayShowType showOn, IVntPlaySuperClip** clip) PURE;  // 28
  STDMETHOD(CreateTimeline)(LONG board, LONG fifoSize, LONG minFifoSize, VntPlayFifoType type,
                            IVntPlayTimeline** timeline) PURE;                                        // 29
  STDMETHOD(get_SuperClipPlayer)(LONG board, IUnknown* superClip, LONG repeatCount, VntPlayDataType needData,
                                 VntPlayShowType showOn, LONG xPos, LONG yPos,
                                 IVntPlaySuperClipPlayer** player) PURE;                              // 30
  // The parameters match those of get_SuperClipPlayer except that a movie takes the clip's place.
  // As both are IUnknown, passing the wrong kind is not caught when compiling.
  STDMETHOD(get_MoviePlayer)(LONG board, IUnknown* movie, LONG repeatCount, VntPlayDataType needData,
                             VntPlayShowType showOn, LONG xPos, LONG yPos,
                             IVntPlaySuperClipPlayer** player) PURE;                                  // 31
  // The index comes from an enumeration of resource bits. Keep the board and index used here for
  // the matching FreeResource; FreeAllResources takes no index and covers a whole board.
  STDMETHOD(LockResource)(LONG board, VntResourcesBits index) PURE;                                   // 32
  STDMETHOD(FreeResource)(LONG board, VntResourcesBits index) PURE;                                   // 33
  STDMETHOD(FreeAllResources)(LONG board) PURE;                                                       // 34
  // IVntBoard comes from the board server's header, which is why this header includes it. The
  // pointer carries a reference for the caller to release.
  STDMETHOD(GetBoardInterface)(LONG board, IVntBoard** boardInterface) PURE;                          // 35
};

// The older server interface fills slots 7 to 35, and sound, board time and titles continue from
// 36. These methods need a pointer obtained with IID_IVntPlayServer, not the older identifier.
struct IVntPlayServer : IVntPlayServerOld {
  // The audio size comes before the video size, and one minimum follows both. Moving a
  // CreateTimeline call here means inserting an argument after the board, not adding one at the
  // end.
  STDMETHOD(CreateAVTimeline)(LONG board, LONG audioFifoSize, LONG videoFifoSize, LONG minFifoSize,
                              VntPlayFifoType type, IVntPlayTimeline** timeline) PURE;                // 36
  STDMETHOD(CreateAudioTimeline)(LONG board, LONG fifoSize, LONG minFifoSize, VntPlayFifoType type,
                                 IVntPlayTimeline** timeline) PURE;                                   // 37
  STDMETHOD(GetAudioFormat)(LONG board, LONG* rate, LONG* channels, LONG* bits) PURE;                 // 38
  // The order is rate, channels, bits, whereas WAVEFORMATEX puts the channels before the rate.
  // AudioResampler::SetFormats accepts PCM with one or two channels, 8 or 16 bits and a nonzero
  // rate, and answers E_INVALIDARG to the rest, such as 24 bits.
  STDMETHOD(SetAudioFormat)(LONG board, LONG rate, LONG channels, LONG bits) PURE;                    // 39
  STDMETHOD(GetResampleParam)(LONG* declickSize, LONG* quality) PURE;                                 // 40
  // AudioResampler keeps its ramp size and filter quality once for all its instances. Levels 0, 2
  // and 3 have their own designs, and other numbers get the design of level 1. A change of quality
  // there resets the live resamplers, clearing their histories, so it does not pass unnoticed in
  // the middle of a clip. A ramp size of 0 or less leaves the ramps as they are.
  STDMETHOD(SetResampleParam)(LONG declickSize, LONG quality) PURE;                                   // 41
  // This is the clock that the SetStateAtBoardTime methods and StartStopTimelines refer to. It is
  // read per board, so a time taken from one board should not be used for another.
  STDMETHOD(get_BoardTime)(LONG board, double* seconds) PURE;                                         // 42
  // type: TitleMoveType; precision: TitleMovePrecisionType.
  STDMETHOD(get_TitleMove)(LONG board, double maxSpeed, LONG type, LONG x0, LONG y0, LONG dx, LONG dy,
                           LONG precision, double maxBufferTime, double minBufferTime,
                           IVntPlayTitleMove** move) PURE;                                            // 43
  // Unlike get_TitleMove, this takes no direction, speed or precision: the region and the two
  // buffer times are enough, with the maximum before the minimum.
  STDMETHOD(get_SlideShow)(LONG board, LONG x0, LONG y0, LONG dx, LONG dy, double maxBufferTime,
                           double minBufferTime, IVntPlaySlideShow** show) PURE;                      // 44
  STDMETHOD(get_TitleFromSPT)(LONG board, BSTR fileName, IVntPlayTitleMove** move) PURE;              // 45
  STDMETHOD(get_SimpleTitlePlayer)(LONG board, IVntPlaySimpleTitlePlayer** player) PURE;              // 46
};

// Many timelines' FIFOs changed at one board time: arrays of timelines (null
// elements stay null FIFOs) to stop, hold, pause and run.
struct IVntPlayServerData : IUnknown {
  // Each array is followed by its own count, in the order stops, holds, pauses, runs. A count
  // includes the null elements: an array of three with one null in it has the count 3. One call
  // with a common boardTime keeps the changes together, which separate SetStateAtBoardTime calls
  // cannot ensure if the time passes between them.
  STDMETHOD(StartStopTimelines)(LONG board, double boardTime, IUnknown** stops, LONG stopCount, IUnknown** holds,
                                LONG holdCount, IUnknown** pauses, LONG pauseCount, IUnknown** runs,
                                LONG runCount) PURE;  // 3
};
