/*
 * Exercises the registry calls against hive files kept as text under a temporary root, one file
 * per predefined key. The fixture's helpers create or open keys and remember the handles for
 * closing, while the tests drive the calls through them and often look at the hive file itself as
 * well. To prove that data comes from disk, tests drop the in-process cache or repeat the access
 * in a forked child, which must drop the cache it inherited first. Later tests put concurrent
 * writers, killed writers, held locks, damaged files and special files in the way and check both
 * the error code and what is left on disk.
 */
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "platform/win/module.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

using vantor::testing::ReadText;
using vantor::testing::WriteText;

// Holds the handles that tests open through Create and Open, so that a test can return early from
// a failed ASSERT and TearDown still closes them. A test that closes such a handle itself must
// also take it out of open_.
class RegistryHiveTest : public vantor::testing::TempRootTest {
 protected:
  RegistryHiveTest() : TempRootTest("vantor-registry") {}
  void TearDown() override {
    // Handles are closed before the base class's TearDown runs. The results are ignored, since a
    // handle whose key was deleted meanwhile is still in the list.
    for (HKEY k : open_) RegCloseKey(k);
    TempRootTest::TearDown();
  }
  // Makes the key or opens the existing one, with full access; `disposition` tells which of the
  // two happened. A failure is recorded but does not stop the test, and the caller then gets null.
  HKEY Create(HKEY parent, const char* path, DWORD* disposition = nullptr) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k,
                              disposition),
              ERROR_SUCCESS)
        << path;
    if (k) open_.push_back(k);
    return k;
  }
  // Unlike Create, this fails the test when the key is missing. The default access is read only,
  // so a test that wants to write through the handle has to pass `sam`.
  HKEY Open(HKEY parent, const char* path, REGSAM sam = KEY_READ) {
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(parent, path, 0, sam, &k), ERROR_SUCCESS) << path;
    if (k) open_.push_back(k);
    return k;
  }
  // Stores the terminator as part of the data, so "hello" becomes 6 bytes. The ASSERT leaves only
  // this helper: the calling test goes on after a failure.
  static void SetString(HKEY k, const char* name, const std::string& text) {
    ASSERT_EQ(RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
  }
  static void SetDword(HKEY k, const char* name, DWORD v) {
    ASSERT_EQ(RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
  }
  // Returns the stored bytes unchanged, terminator included, which is why expected texts are built
  // with an explicit length. It asks twice: first without a buffer to learn the size, then with a
  // buffer of that size. A null or empty `name` reads the default value.
  static std::string GetRaw(HKEY k, const char* name, DWORD* type = nullptr) {
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(k, name, nullptr, type, nullptr, &size), ERROR_SUCCESS) << name;
    std::string data(size, '\0');
    EXPECT_EQ(RegQueryValueExA(k, name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size), ERROR_SUCCESS);
    // The second call sets `size` again to the bytes it delivered, and the string is fitted to
    // that.
    data.resize(size);
    return data;
  }
  std::string HivePath(const char* name) { return Root() + "/registry/" + name; }

  // Runs `body` in a child process and returns its exit code.
  template <class F>
  static int InChild(F&& body) {
    // The child starts with a copy of the parent's memory, so lambdas may use the test's
    // variables, but nothing the child changes there comes back. Only the exit code and the hive
    // files do.
    pid_t pid = fork();
    if (pid == 0) {
      // Without this the child could answer from the hive contents it inherited, and the test
      // would not show that the data went through the file.
      vantor::ForgetRegistryCache();
      // _exit skips static destructors and exit handlers, and the child never returns into the
      // test, so it cannot run the fixture's TearDown on the root the parent still uses.
      _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives 128 plus the signal number, for example 139 for SIGSEGV (11)
    // on Linux, so a crash is not mistaken for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Handles still to be closed by TearDown. None may be in here twice or already closed by the
  // test.
  std::vector<HKEY> open_;
};

TEST_F(RegistryHiveTest, PredefinedKeysHaveThePlatformValues) {
  // The predefined handles are pointer-sized; the cast to DWORD keeps the low 32 bits, so the
  // check holds whether the upper half is filled with ones or zeros.
  EXPECT_EQ(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT)), 0x80000000u);
  EXPECT_EQ(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(HKEY_CURRENT_USER)), 0x80000001u);
  EXPECT_EQ(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(HKEY_LOCAL_MACHINE)), 0x80000002u);
  // Each hive is its own file.
  SetDword(HKEY_CLASSES_ROOT, "cr", 1);
  SetDword(HKEY_CURRENT_USER, "cu", 2);
  SetDword(HKEY_LOCAL_MACHINE, "lm", 3);
  // Value names stand in quotes in the hive text, so searching with the quotes does not match the
  // same letters inside a longer word.
  EXPECT_NE(ReadText(HivePath("HKCR")).find("\"cr\""), std::string::npos);
  EXPECT_NE(ReadText(HivePath("HKCU")).find("\"cu\""), std::string::npos);
  EXPECT_NE(ReadText(HivePath("HKLM")).find("\"lm\""), std::string::npos);
  // A value set under one predefined key must not turn up in another one's file.
  EXPECT_EQ(ReadText(HivePath("HKCU")).find("\"cr\""), std::string::npos);
  // The zero-extended form of a predefined key is the same key.
  HKEY zeroExtended = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u));
  EXPECT_EQ(GetRaw(zeroExtended, "cu").size(), 4u);
}

TEST_F(RegistryHiveTest, CreateMakesEveryLevelAndPathsIgnoreCase) {
  DWORD disp = 0;
  // None of the four levels exists yet, so one call has to make them all. The disposition speaks
  // of the last level.
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Velmora\\Vantor\\VntRyno", &disp);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  SetString(k, "ShowFirstFrame", "1");
  Create(HKEY_CURRENT_USER, "SOFTWARE\\velmora\\VANTOR\\vntryno", &disp);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

  HKEY o = Open(HKEY_CURRENT_USER, "software\\VELMORA\\vantor\\VNTRYNO");
  // The value name is matched without regard to case as well. The explicit length 2 keeps the
  // terminator in the expected text.
  EXPECT_EQ(GetRaw(o, "SHOWFIRSTFRAME"), std::string("1\0", 2));
  // Case as first written is kept, both for keys and for values.
  HKEY v = Open(HKEY_CURRENT_USER, "software\\velmora");
  char name[64];
  // `cch` goes in as the room in the buffer, terminator included, and comes back as the length
  // without it: 64 in, 6 out for "Vantor".
  DWORD cch = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(v, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Vantor");
  EXPECT_EQ(cch, 6u);
  SetString(k, "SHOWFIRSTFRAME", "0");  // an existing value keeps its first spelling
  // The call before left the name's length in `cch`, so the full room has to be set again.
  cch = sizeof name;
  ASSERT_EQ(RegEnumValueA(o, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "ShowFirstFrame");

  // A trailing separator is harmless; missing keys are not made by opening.
  Open(HKEY_CURRENT_USER, "Software\\Velmora\\");
  HKEY missing = nullptr;
  // The missing key must leave `missing` null, so a caller cannot go on with a stray handle.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nobody", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
}

TEST_F(RegistryHiveTest, LegacyCallsOpenTheSameKeysAndHandleDefaultValues) {
  HKEY k = nullptr;
  // This handle is closed by the test itself and therefore never goes into open_.
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{X}", &k), ERROR_SUCCESS);
  // The second argument of this old call is a subkey, not a value name: it makes InprocServer32
  // below `k` and sets that key's default value.
  ASSERT_EQ(RegSetValueA(k, "InprocServer32", REG_SZ, "/opt/lib/x.so", 0), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(k), ERROR_SUCCESS);

  HKEY o = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "clsid\\{x}\\InprocServer32", &o), ERROR_SUCCESS);
  // The path has 13 characters and the stored terminator makes 14.
  EXPECT_EQ(GetRaw(o, nullptr), std::string("/opt/lib/x.so\0", 14));
  EXPECT_EQ(GetRaw(o, ""), std::string("/opt/lib/x.so\0", 14));  // "" and null both name the default value
  RegCloseKey(o);

  char buf[64];
  LONG cb = sizeof buf;
  ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "CLSID\\{X}\\InprocServer32", buf, &cb), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "/opt/lib/x.so");
  EXPECT_EQ(cb, 14);  // the size counts the terminator
  cb = sizeof buf;
  ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "CLSID\\{X}", buf, &cb), ERROR_SUCCESS);  // no default: empty
  EXPECT_STREQ(buf, "");
  // An unset default value reads as an empty text, so the size is 1 for the terminator alone. A
  // missing key is different and gives ERROR_FILE_NOT_FOUND, as checked below.
  EXPECT_EQ(cb, 1);
  cb = 4;
  // With room for 4 of 14 bytes the call fails but still puts the needed size into `cb`, so a
  // caller can allocate and try again.
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "CLSID\\{X}\\InprocServer32", buf, &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 14);
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "CLSID\\{Y}", buf, &cb), ERROR_FILE_NOT_FOUND);
  // This old call takes only REG_SZ; other types need RegSetValueExA.
  EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "x", REG_DWORD, "1", 0), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryHiveTest, QueryReportsMissingShortAndSizeOnlyDistinctly) {
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Test");
  SetString(k, "Text", "hello");
  SetDword(k, "Number", 0x12345678);

  DWORD type = 99, size = 0;
  // A missing value has its own code, so callers can tell "use the default" from a buffer that is
  // too small.
  EXPECT_EQ(RegQueryValueExA(k, "Absent", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

  // Size only: REG_SZ sizes count the terminator.
  ASSERT_EQ(RegQueryValueExA(k, "Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 6u);

  // Short buffer: ERROR_MORE_DATA, the needed size, and the type all the same.
  char small[3] = {'x', 'x', 'x'};
  size = sizeof small;
  type = 0;
  EXPECT_EQ(RegQueryValueExA(k, "Text", nullptr, &type, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, REG_SZ);

  // Exactly big enough.
  char exact[6];
  // 6 bytes are just enough for "hello" and its terminator; an off-by-one in the size check would
  // show here as ERROR_MORE_DATA.
  size = sizeof exact;
  ASSERT_EQ(RegQueryValueExA(k, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), &size), ERROR_SUCCESS);
  EXPECT_STREQ(exact, "hello");

  DWORD n = 0;
  size = sizeof n;
  ASSERT_EQ(RegQueryValueExA(k, "number", nullptr, &type, reinterpret_cast<BYTE*>(&n), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(n, 0x12345678u);

  DWORD reserved = 0;
  // The reserved argument must be null, and a data buffer without a size is refused because the
  // call could not know how much room there is.
  EXPECT_EQ(RegQueryValueExA(k, "Text", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(k, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), nullptr),
            ERROR_INVALID_PARAMETER);
  // The number was never handed out as a handle, so the call has to look it up and refuse it
  // rather than use it as a pointer.
  EXPECT_EQ(RegQueryValueExA(reinterpret_cast<HKEY>(0x1234), "Text", nullptr, nullptr, nullptr, &size),
            ERROR_INVALID_HANDLE);
}

TEST_F(RegistryHiveTest, GetValueChecksTypesAndTerminatesTexts) {
  HKEY k = Create(HKEY_CLASSES_ROOT, "Software\\Korvane\\Codec");
  SetDword(k, "FastDCT", 1);
  SetString(k, "Name", "kvif");
  // Stored with 3 bytes and no terminator on purpose: RegSetValueExA keeps what it is given, and
  // RegGetValueA has to add the missing end when reading.
  ASSERT_EQ(RegSetValueExA(k, "Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(k, "Bin4", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\x01\x00\x00\x00"), 4),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(k, "Bin3", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\x01\x02\x03"), 3),
            ERROR_SUCCESS);
  ULONGLONG q = 0x1122334455667788ull;
  ASSERT_EQ(RegSetValueExA(k, "Q", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&q), 8), ERROR_SUCCESS);
  // The 5 bytes are a, 0, b, c, 0. The list's closing empty string is missing, so reading through
  // RegGetValueA gives 6 bytes.
  ASSERT_EQ(RegSetValueExA(k, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>("a\0bc\0"), 5),
            ERROR_SUCCESS);
  // Only the first of the two names in the text below is set, so that one expansion succeeds and
  // the other has nothing to insert.
  setenv("VANTOR_REG_TEST_DIR", "/data", 1);
  const char expand[] = "%VANTOR_REG_TEST_DIR%\\clips %UNSET_VANTOR_NAME%";
  ASSERT_EQ(RegSetValueExA(k, "Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand), sizeof expand),
            ERROR_SUCCESS);

  struct Case {
    const char* value;
    DWORD flags;
    LONG result;
    DWORD type;
    std::string data;
  };
  // Rows worth knowing: RRF_RT_DWORD also accepts REG_BINARY, but only with 4 bytes, so Bin4
  // passes and Bin3 is a mismatch. An expandable text read as REG_SZ is expanded and reported as
  // REG_SZ, with unknown names left as they stand. Asking for REG_EXPAND_SZ requires RRF_NOEXPAND
  // as well, and flags that allow no type at all are invalid.
  const Case cases[] = {
      {"FastDCT", RRF_RT_REG_DWORD, ERROR_SUCCESS, REG_DWORD, std::string("\x01\0\0\0", 4)},
      {"FastDCT", RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE, 0, ""},
      {"Name", RRF_RT_REG_DWORD, ERROR_UNSUPPORTED_TYPE, 0, ""},
      {"Name", RRF_RT_REG_SZ | RRF_RT_REG_MULTI_SZ, ERROR_SUCCESS, REG_SZ, std::string("kvif\0", 5)},
      {"Unterminated", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, std::string("abc\0", 4)},
      {"Bin4", RRF_RT_DWORD, ERROR_SUCCESS, REG_BINARY, std::string("\x01\0\0\0", 4)},
      {"Bin3", RRF_RT_DWORD, ERROR_DATATYPE_MISMATCH, 0, ""},
      {"Bin3", RRF_RT_REG_BINARY, ERROR_SUCCESS, REG_BINARY, "\x01\x02\x03"},
      {"Q", RRF_RT_QWORD, ERROR_SUCCESS, REG_QWORD, std::string(reinterpret_cast<const char*>(&q), 8)},
      {"Q", RRF_RT_DWORD, ERROR_UNSUPPORTED_TYPE, 0, ""},
      {"Multi", RRF_RT_REG_MULTI_SZ, ERROR_SUCCESS, REG_MULTI_SZ, std::string("a\0bc\0\0", 6)},
      {"Path", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, std::string("/data\\clips %UNSET_VANTOR_NAME%\0", 32)},
      {"Path", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, ERROR_SUCCESS, REG_EXPAND_SZ, std::string(expand, sizeof expand)},
      {"Path", RRF_RT_REG_EXPAND_SZ, ERROR_INVALID_PARAMETER, 0, ""},
      {"Absent", RRF_RT_ANY, ERROR_FILE_NOT_FOUND, 0, ""},
      {"Name", 0, ERROR_INVALID_PARAMETER, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " flags " + std::to_string(c.flags));
    char buf[64];
    DWORD type = 0, size = sizeof buf;
    ASSERT_EQ(RegGetValueA(k, nullptr, c.value, c.flags, &type, buf, &size), c.result);
    // Type and data say nothing about a failed call, so those rows give only placeholders for
    // them.
    if (c.result != ERROR_SUCCESS) continue;
    EXPECT_EQ(type, c.type);
    // Compares by the returned size instead of as a C string, so terminators and inner nulls count
    // too.
    EXPECT_EQ(std::string(buf, size), c.data);
  }

  // Through a subkey path, size only, short buffer and zero-on-failure.
  DWORD size = 0;
  ASSERT_EQ(RegGetValueA(HKEY_CLASSES_ROOT, "software\\korvane\\codec", "Unterminated", RRF_RT_REG_SZ, nullptr,
                         nullptr, &size),
            ERROR_SUCCESS);
  // The size query already includes the terminator that would be added: 3 stored bytes are
  // reported as 4.
  EXPECT_EQ(size, 4u);
  char buf[3] = {'x', 'x', 'x'};
  size = sizeof buf;
  // "kvif" needs 5 bytes and the buffer has 3. With RRF_ZEROONFAILURE the buffer is cleared on
  // this failure, so no old or partial text stays in it.
  EXPECT_EQ(RegGetValueA(k, nullptr, "Name", RRF_RT_REG_SZ | RRF_ZEROONFAILURE, nullptr, buf, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::string(buf, 3), std::string(3, '\0'));
  EXPECT_EQ(RegGetValueA(HKEY_CLASSES_ROOT, "Software\\None", "Name", RRF_RT_ANY, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryHiveTest, HostileBytesAndLongTextsSurviveTheFile) {
  // The key name itself holds quotes and "%41". If the percent sign were not escaped in the file,
  // the name would come back with "A" in place of "%41".
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Bytes \"quoted\" %41 \xC3\xA9t\xC3\xA9");
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
  std::string longText;
  for (int i = 0; i < 60000; ++i) longText += static_cast<char>(rng() % 256);
  std::string lines = "line one\nline two\r\n\ttabbed \"quote\" 100% \\back\\slash \xE2\x82\xAC euro\n";
  for (int i = 0; i < 800; ++i) lines += "row " + std::to_string(i) + "\tvalue\n";  // ~11 KB of text per copy
  // The right side is built before the append, so the text ends up five times as long: about 11 KB
  // becomes about 55 KB.
  lines += lines + lines + lines + lines;                                           // > 50 KB

  struct Item {
    std::string name;
    DWORD type;
    std::string data;
  };
  // The data need not fit its type: a REG_DWORD of 2 bytes, an empty REG_SZ, text with inner nulls
  // and an unknown type number must all come back byte for byte.
  const std::vector<Item> items = {
      {"all bytes", REG_BINARY, allBytes},
      {"random 60k", REG_BINARY, longText},
      {"text 50k+", REG_SZ, lines + '\0'},
      {"sz with inner nul and no end", REG_SZ, std::string("a\0b", 3)},
      {"bytes as text", REG_SZ, allBytes},
      {"name\nwith\tcontrols\"and%25 \xFF\xFE bad utf8\\", REG_EXPAND_SZ, "%PATH%\0"},
      {"multi", REG_MULTI_SZ, std::string("one\0two\0\0", 9)},
      {"qword", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x80", 8)},
      {"short dword", REG_DWORD, std::string("\x01\x02", 2)},
      {"empty binary", REG_BINARY, ""},
      {"empty sz", REG_SZ, ""},
      {"odd type", 0x12345u, "payload"},
      {"", REG_SZ, std::string("default\0", 8)},
  };
  for (const Item& it : items)
    ASSERT_EQ(RegSetValueExA(k, it.name.c_str(), 0, it.type, reinterpret_cast<const BYTE*>(it.data.data()),
                             static_cast<DWORD>(it.data.size())),
              ERROR_SUCCESS)
        << it.name;

  // The file is plain UTF-8 text: no control bytes except line ends.
  std::string file = ReadText(HivePath("HKCU"));
  ASSERT_GT(file.size(), 150000u);
  // The bytes are read as unsigned, so the parts of UTF-8 sequences from 0x80 up pass the check
  // instead of looking negative.
  for (unsigned char c : file) ASSERT_TRUE(c >= 0x20 || c == '\n') << static_cast<int>(c);
  // The byte 0xFF cannot occur in UTF-8, so finding it would mean that a name or text was written
  // without escaping.
  EXPECT_EQ(file.find("\xFF"), std::string::npos);

  // Read back from the file, not from what this process remembers.
  vantor::ForgetRegistryCache();
  // Reopened in a different case, which must still find the name with its quotes, percent sign and
  // accented letters.
  HKEY o = Open(HKEY_CURRENT_USER, "software\\bytes \"QUOTED\" %41 \xC3\xA9t\xC3\xA9");
  for (const Item& it : items) {
    DWORD type = 0;
    EXPECT_EQ(GetRaw(o, it.name.c_str(), &type), it.data) << it.name;
    EXPECT_EQ(type, it.type) << it.name;
  }
  // Another child in the same process that never saw the writes reads them too.
  EXPECT_EQ(InChild([&] {
              HKEY c = nullptr;
              if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Bytes \"quoted\" %41 \xC3\xA9t\xC3\xA9", 0, KEY_READ,
                                &c) != ERROR_SUCCESS)
                return 1;
              // Larger than the 60000 bytes stored, so one call is enough; the string is then cut
              // to the size reported.
              std::string data(70000, '\0');
              DWORD size = static_cast<DWORD>(data.size());
              if (RegQueryValueExA(c, "random 60k", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size))
                return 2;
              data.resize(size);
              // Each failing step has its own exit code, so the parent's message shows where the
              // child stopped.
              return data == longText ? 0 : 3;
            }),
            0);
}

TEST_F(RegistryHiveTest, ChangesCrossProcessesBothWays) {
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Shared");
  SetDword(k, "FromParent", 1);
  EXPECT_EQ(GetRaw(k, "FromParent").size(), 4u);  // the parent now holds the hive in memory

  int rc = InChild([] {
    HKEY c = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, KEY_ALL_ACCESS, &c) != ERROR_SUCCESS) return 1;
    DWORD v = 0, size = 4;
    if (RegQueryValueExA(c, "FromParent", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size) || v != 1) return 2;
    const char text[] = "child wrote this";
    if (RegSetValueExA(c, "FromChild", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text)) return 3;
    HKEY sub = nullptr;
    // The path is relative to the handle `c`, and three levels are made below Software\Shared in
    // one call.
    if (RegCreateKeyExA(c, "Made\\By\\Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr)) return 4;
    return 0;
  });
  ASSERT_EQ(rc, 0);
  // The parent sees the child's change although it had the hive cached.
  EXPECT_EQ(GetRaw(k, "FromChild"), std::string("child wrote this\0", 17));
  Open(HKEY_CURRENT_USER, "Software\\Shared\\Made\\By\\Child");
  EXPECT_EQ(GetRaw(k, "FromParent").size(), 4u);
}

TEST_F(RegistryHiveTest, ConcurrentWritersInSeveralProcessesLoseNothing) {
  Create(HKEY_LOCAL_MACHINE, "Software\\Counter");
  constexpr int kProcs = 4, kEach = 40;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      // Each child starts from the file, so the writers do not share one inherited picture of the
      // hive.
      vantor::ForgetRegistryCache();
      HKEY c = nullptr;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Counter", 0, KEY_ALL_ACCESS, &c)) _exit(1);
      for (int i = 0; i < kEach; ++i) {
        // No two writers use the same name, for example "p2_5" here and "t1_5" in the threads, so
        // the number of values at the end shows whether a write was lost.
        std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
        DWORD v = static_cast<DWORD>(p * 1000 + i);
        if (RegSetValueExA(c, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4)) _exit(2);
      }
      _exit(0);
    }
    // The children are forked before the threads start. A fork copies only the calling thread, so
    // a lock that another thread held at that moment would stay locked in the child.
    pids.push_back(pid);
  }
  // Threads of this process write at the same time.
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        HKEY c = nullptr;
        // Each round opens and closes its own handle, so opening and closing also run against the
        // other writers.
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Counter", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &c, nullptr),
                  ERROR_SUCCESS);
        std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
        DWORD v = static_cast<DWORD>(i);
        EXPECT_EQ(RegSetValueExA(c, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
                  ERROR_SUCCESS);
        RegCloseKey(c);
      }
    });
  for (auto& th : threads) th.join();
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that failed to open or write leaves with 1 or 2, which points to the failing call
    // more directly than a wrong count would.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  DWORD values = 0;
  HKEY k = Open(HKEY_LOCAL_MACHINE, "Software\\Counter");
  ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // 4 * 40 from the processes plus 2 * 40 from the threads makes 240. A writer that saved from an
  // outdated copy would drop others' values and lower the count.
  EXPECT_EQ(values, static_cast<DWORD>(kProcs * kEach + 2 * kEach));
}

TEST_F(RegistryHiveTest, WriterKilledMidWriteLeavesAReadableHive) {
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Crash");
  SetString(k, "Stable", "kept");
  // What a writer killed before its rename leaves: a partial temporary file.
  WriteText(HivePath("HKCU.tmp"), "vantor-registry 1\nkey \"\"\nvalue \"half");
  vantor::ForgetRegistryCache();
  // The half-written temporary file must not be read as the hive, and the next write must succeed
  // although that file is already there. The handle `k` also has to survive the dropped cache.
  EXPECT_EQ(GetRaw(k, "Stable"), std::string("kept\0", 5));
  SetDword(k, "AfterStaleTemp", 1);

  const std::string big(200000, 'x');  // large enough that a write takes a while
  for (int round = 0; round < 4; ++round) {
    pid_t pid = fork();
    if (pid == 0) {
      vantor::ForgetRegistryCache();
      HKEY c = nullptr;
      if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Crash", 0, KEY_ALL_ACCESS, &c)) _exit(1);
      // The child writes without end until it is killed. The names repeat as v0, v1 and v2, so the
      // hive stops growing at about three large values.
      for (DWORD i = 0;; ++i) {
        std::string data = big + std::to_string(i);
        RegSetValueExA(c, ("v" + std::to_string(i % 3)).c_str(), 0, REG_BINARY,
                       reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
      }
    }
    // The waits are 60, 97, 134 and 171 ms, so the kill falls at a different point of the writing
    // in each round.
    std::this_thread::sleep_for(std::chrono::milliseconds(60 + 37 * round));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Proves that the child was still writing when it was killed; one that could not open the key
    // would have left with exit code 1.
    ASSERT_TRUE(WIFSIGNALED(status));

    vantor::ForgetRegistryCache();
    HKEY o = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Crash", 0, KEY_ALL_ACCESS, &o), ERROR_SUCCESS)
        << "round " << round;
    EXPECT_EQ(GetRaw(o, "Stable"), std::string("kept\0", 5));
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyA(o, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // How many of the large values arrived depends on the timing, so only a lower bound can be
    // checked.
    EXPECT_GE(values, 1u);
    // The hive still takes writes after the crash (the lock died with its holder).
    SetDword(o, "AfterCrash", static_cast<DWORD>(round));
    RegCloseKey(o);
  }
}

// A hive whose lock another program keeps holding: the change gives up after
// a few seconds, naming the hive, instead of waiting without end; once the
// lock is free again the change goes through.
TEST_F(RegistryHiveTest, AHiveLockedTooLongIsReportedByName) {
  // Creating a key also leaves the hive's lock file behind. The open below has no O_CREAT and
  // relies on that.
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Locked");
  ASSERT_TRUE(k);
  const int held = open((HivePath("HKCU") + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // An flock belongs to the open file and not to the process, so this descriptor blocks the
  // registry's own one even within the same process.
  ASSERT_EQ(flock(held, LOCK_EX), 0);  // another open file: as another program's lock
  ::testing::internal::CaptureStderr();
  const DWORD v = 7;
  EXPECT_EQ(RegSetValueExA(k, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
            static_cast<LONG>(ERROR_LOCK_VIOLATION));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("the registry hive " + HivePath("HKCU") + " is locked by another program"), std::string::npos)
      << said;
  // The only descriptor of this open file is closed, which releases the lock. The write that
  // follows has to succeed on the same handle.
  close(held);
  SetDword(k, "n", v);
}

TEST_F(RegistryHiveTest, PathTricksAreRefusedAndNeverTouchFiles) {
  HKEY base = Create(HKEY_CURRENT_USER, "Software");
  // Refused are the components "." and "..", forward slashes, a leading or doubled backslash (an
  // empty component) and a name of 256 characters.
  const std::string bad[] = {"..",     "a\\..\\b", ".",        "a\\.",  "/etc/passwd",       "a/b",
                             "\\lead", "a\\\\b",   "..\\HKLM", "x\\..", std::string(256, 'n')};
  for (const std::string& s : bad) {
    const char* name = s.c_str();
    SCOPED_TRACE(name);
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExA(base, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_BAD_PATHNAME);
    EXPECT_EQ(k, nullptr);
    // Opening reports the bad path too, not ERROR_FILE_NOT_FOUND, so the name is checked before
    // keys are looked up.
    EXPECT_EQ(RegOpenKeyExA(base, name, 0, KEY_READ, &k), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegDeleteTreeA(base, name), ERROR_BAD_PATHNAME);
  }
  // Only the hive, its lock and nothing else exists in the registry folder.
  std::set<std::string> files;
  DIR* d = opendir((Root() + "/registry").c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') files.insert(e->d_name);
  closedir(d);
  // The set makes the order in which readdir returns the names unimportant. A leftover temporary
  // file would fail this check as well.
  EXPECT_EQ(files, (std::set<std::string>{"HKCU", "HKCU.lock"}));
  // Keys nest at most 512 deep.
  std::string deep = "d";
  // One "d" plus 511 more makes exactly 512 levels, the deepest path allowed.
  for (int i = 1; i < 512; ++i) deep += "\\d";
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, deep.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  open_.push_back(k);
  HKEY tooDeep = nullptr;
  // The depth counts from the hive's root and not from the handle: this path has one component but
  // would be level 513.
  EXPECT_EQ(RegCreateKeyExA(k, "more", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &tooDeep, nullptr), ERROR_BAD_PATHNAME);
  // Names that merely look like paths elsewhere are plain key names here.
  Create(base, "C:");
  Create(base, "...");
}

TEST_F(RegistryHiveTest, DeleteKeyRefusesSubkeysAndDeleteTreeRemovesAll) {
  HKEY top = Create(HKEY_CURRENT_USER, "Software\\Tree");
  Create(top, "A\\B\\C");
  // A\B exists already, so this only opens it. The handle is used further down to see what becomes
  // of it when the key is deleted.
  HKEY b = Create(top, "A\\B");
  SetDword(b, "x", 1);
  HKEY other = Create(top, "Other");

  // RegDeleteKeyA removes only keys without subkeys. A still holds B, whereas a\b\c has nothing
  // below it and can go.
  EXPECT_EQ(RegDeleteKeyA(top, "A"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(top, "Nope"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(top, "a\\b\\c"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);  // a hive's root stays

  EXPECT_EQ(RegDeleteTreeA(top, "A"), ERROR_SUCCESS);
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(top, "A", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTreeA(top, "A"), ERROR_FILE_NOT_FOUND);
  // A handle to a deleted key says so, even once a key of that name is back.
  DWORD v = 0, size = 4;
  // `b` was opened on A\B, which went away together with A.
  EXPECT_EQ(RegQueryValueExA(b, "x", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_KEY_DELETED);
  Create(top, "A\\B");
  // The new A\B is a different key. If the old handle were matched by path, this write would land
  // in a key its owner never opened.
  EXPECT_EQ(RegSetValueExA(b, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(b), ERROR_SUCCESS);
  // Already closed above, so it must leave the list or TearDown would close the same handle a
  // second time.
  open_.erase(std::find(open_.begin(), open_.end(), b));

  // With no subkey, the tree call empties the key and keeps it.
  SetDword(top, "y", 2);
  EXPECT_EQ(RegDeleteTreeA(top, nullptr), ERROR_SUCCESS);
  // Starting at 9 makes sure the zeros checked below were written by the call.
  DWORD subkeys = 9, values = 9;
  ASSERT_EQ(RegQueryInfoKeyA(top, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 0u);
  EXPECT_EQ(values, 0u);
  // "Other" was a subkey of the emptied key, so its handle now refers to a deleted key too.
  EXPECT_EQ(RegSetValueExA(other, "z", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_KEY_DELETED);

  // A key deleted by another process is reported as deleted here.
  HKEY gone = Create(top, "Gone");
  // ERROR_SUCCESS is 0, so the call's result can serve directly as the child's exit code.
  ASSERT_EQ(InChild([] { return static_cast<int>(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tree\\Gone")); }), 0);
  EXPECT_EQ(RegQueryValueExA(gone, "x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);

  // Values.
  SetDword(top, "w", 1);
  EXPECT_EQ(RegDeleteValueA(top, "W"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(top, "w"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryHiveTest, EnumerationIsStableAndReportsSizes) {
  HKEY k = Create(HKEY_CLASSES_ROOT, "Software\\Enum");
  for (const char* name : {"zeta", "Alpha", "mid", "BETA"}) Create(k, name);
  for (const char* name : {"second", "First", "third"}) SetString(k, name, name);

  auto keys = [&](HKEY key) {
    std::vector<std::string> out;
    char name[256];
    // The number of keys is not asked for beforehand; the index runs until the call says there are
    // no more items.
    for (DWORD i = 0;; ++i) {
      LONG r = RegEnumKeyA(key, i, name, sizeof name);
      if (r == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(r, ERROR_SUCCESS);
      out.push_back(name);
    }
    return out;
  };
  // Subkeys come back sorted by name and not in the order they were made. Values, checked further
  // down, keep the order in which they were first set.
  const std::vector<std::string> expectedKeys = {"Alpha", "BETA", "mid", "zeta"};
  EXPECT_EQ(keys(k), expectedKeys);
  vantor::ForgetRegistryCache();
  EXPECT_EQ(keys(k), expectedKeys);  // the same order after the file is read again

  std::vector<std::string> values;
  char name[32];
  BYTE data[32];
  for (DWORD i = 0;; ++i) {
    // The call overwrites both sizes with the lengths it found, so they are set to the full room
    // again for each item.
    DWORD cch = sizeof name, cb = sizeof data, type = 0;
    LONG r = RegEnumValueA(k, i, name, &cch, nullptr, &type, data, &cb);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    // The name's length leaves out the terminator, but the data size includes it. Each value holds
    // its own name as text, so the two differ by exactly one.
    EXPECT_EQ(cch, std::strlen(name));
    EXPECT_EQ(cb, std::strlen(name) + 1);
    values.push_back(name);
  }
  EXPECT_EQ(values, (std::vector<std::string>{"second", "First", "third"}));  // order they were first set

  DWORD cch = 5;  // "Alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyExA(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  DWORD cb = 3;
  cch = sizeof name;
  EXPECT_EQ(RegEnumValueA(k, 0, name, &cch, nullptr, nullptr, data, &cb), ERROR_MORE_DATA);
  // Value 0 is "second", which takes 7 bytes with its terminator; the needed size is reported
  // although only 3 were offered.
  EXPECT_EQ(cb, 7u);

  DWORD subkeys, maxSub, values2, maxName, maxData;
  ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subkeys, &maxSub, nullptr, &values2, &maxName, &maxData,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 4u);
  // The longest subkey names, "Alpha" among them, have 5 characters and the longest value name,
  // "second", has 6. Name lengths leave out the terminator, while the largest data size, 7, counts
  // it.
  EXPECT_EQ(maxSub, 5u);
  EXPECT_EQ(values2, 3u);
  EXPECT_EQ(maxName, 6u);
  EXPECT_EQ(maxData, 7u);
  EXPECT_EQ(RegFlushKey(k), ERROR_SUCCESS);
}

TEST_F(RegistryHiveTest, AccessRightsOfTheHandleAreEnforced) {
  Create(HKEY_CURRENT_USER, "Software\\Ro");
  HKEY ro = Open(HKEY_CURRENT_USER, "Software\\Ro", KEY_READ);
  DWORD v = 1;
  EXPECT_EQ(RegSetValueExA(ro, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExA(ro, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  // KEY_SET_VALUE alone allows writing but not reading, so even a query for the size is refused
  // through this handle. The same query through `ro` succeeds and sees the value written here.
  HKEY wo = Open(HKEY_CURRENT_USER, "Software\\Ro", KEY_SET_VALUE);
  EXPECT_EQ(RegSetValueExA(wo, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExA(wo, "x", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegQueryValueExA(ro, "x", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x42)), ERROR_INVALID_HANDLE);
}

// Builds the text of a well-formed hive with a single chain of keys. For depth 2 it lists the root
// "", then "d", then "d\d", and closes with the end record. Written straight to the file, it gets
// past the depth check that creating keys would make.
std::string DeepHive(int depth) {
  std::string text = "vantor-registry 1\nkey \"\"\n", path;
  for (int i = 0; i < depth; ++i) {
    path += i ? "\\d" : "d";
    text += "key \"" + path + "\"\n";
  }
  return text + "end\n";
}

TEST_F(RegistryHiveTest, DamagedHiveIsRefusedAndKeptAsItIs) {
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Keep");
  SetString(k, "Important", "do not lose me");
  // The intact text is the source for most of the damaged versions and is put back at the end.
  const std::string good = ReadText(HivePath("HKCU"));
  const std::string damaged[] = {
      good.substr(0, good.size() / 2),                                      // cut in the middle of a line
      good.substr(0, good.size() - 4),                                      // the end record is missing
      "garbage\n",                                                          // not a hive
      "",                                                                   // empty
      good.substr(0, good.find("value")) + "value \"x\" sz text:\"%Z1\"\nend\n",  // bad escape
      good + "key \"Extra\"\n",                                             // text after the end
      DeepHive(513),                                                        // nested deeper than keys may be
  };
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes.substr(0, 60));
    // The cache is not dropped here, so the calls have to notice by themselves that the file has
    // changed.
    WriteText(HivePath("HKCU"), bytes);
    HKEY o = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Keep", 0, KEY_READ, &o), ERROR_BADDB);
    // Creating must fail too: treating a damaged hive as empty and saving the new key would wipe
    // out what could still be recovered.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &o,
                              nullptr),
              ERROR_BADDB);
    DWORD v = 1;
    EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
              ERROR_BADDB);
    // A handle opened while the hive was intact gets the same error as a new open.
    EXPECT_EQ(RegSetValueExA(k, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_BADDB);
    EXPECT_EQ(ReadText(HivePath("HKCU")), bytes);  // never replaced by an empty hive
  }
  // Other hives are not affected, and a repaired file is taken up again.
  SetDword(HKEY_LOCAL_MACHINE, "fine", 1);
  WriteText(HivePath("HKCU"), good);
  // The old handle works again after the repair, without being reopened.
  EXPECT_EQ(GetRaw(k, "Important"), std::string("do not lose me\0", 15));
}

// A FIFO in a hive's place would hang the open (no writer ever comes), a
// folder would read as an empty hive in silence, a socket cannot be opened
// and a device may act on being opened: each is refused as damaged, naming
// the file, and left as it is; a hive put back is taken up again.
TEST_F(RegistryHiveTest, ASpecialFileInAHiveSPlaceIsRefusedNamingIt) {
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Keep");
  SetString(k, "Important", "do not lose me");
  const std::string good = ReadText(HivePath("HKCU"));
  // Each row pairs the words expected in the message with a function that puts such a file in
  // place. The lambdas capture nothing, so they convert to plain function pointers, and each
  // returns 0 on success.
  const struct {
    const char* what;
    int (*make)(const char*);
  } places[] = {
      {"a FIFO", [](const char* path) { return ::mkfifo(path, 0600); }},
      {"a folder", [](const char* path) { return ::mkdir(path, 0700); }},
      {"a socket", [](const char* path) { return ::mknod(path, S_IFSOCK | 0600, 0); }},
      {"a device", [](const char* path) { return ::symlink("/dev/null", path); }},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.what);
    // The real hive has to go first, since each of these calls fails when the path already exists.
    ASSERT_EQ(::unlink(HivePath("HKCU").c_str()), 0);
    ASSERT_EQ(place.make(HivePath("HKCU").c_str()), 0);
    ::testing::internal::CaptureStderr();
    HKEY o = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Keep", 0, KEY_READ, &o), ERROR_BADDB);
    DWORD v = 1;
    EXPECT_EQ(RegSetValueExA(k, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_BADDB);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The words from the table must appear in the message, for example the hive's path followed by
    // " is a FIFO, not a file".
    EXPECT_NE(said.find(HivePath("HKCU") + " is " + place.what + ", not a file"), std::string::npos) << said;
    struct stat st {};
    // stat follows links, so for the last row it looks at /dev/null itself and finds a device.
    ASSERT_EQ(::stat(HivePath("HKCU").c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));  // left as it is
    ::remove(HivePath("HKCU").c_str());
    // The path has to be free by now: writing through the link would send the bytes to /dev/null
    // instead of making a regular file. remove also takes away the empty folder, which unlink
    // would not.
    WriteText(HivePath("HKCU"), good);
    EXPECT_EQ(GetRaw(k, "Important"), std::string("do not lose me\0", 15));
  }
}

// A hive that is there but cannot be opened (here a link that leads round in
// a circle) is not read as an absent, empty one: the calls fail, the file is
// named with the reason, and nothing is written over it.
TEST_F(RegistryHiveTest, AHiveThatCannotBeOpenedIsNotTakenForAnEmptyOne) {
  SetDword(HKEY_CURRENT_USER, "other hive", 1);  // makes the registry's folder
  // The link points to itself, so opening it fails even though the name exists. That is a
  // different error from the one for an absent file.
  ASSERT_EQ(::symlink(HivePath("HKLM").c_str(), HivePath("HKLM").c_str()), 0);
  ::testing::internal::CaptureStderr();
  HKEY o = nullptr;
  // ERROR_CANTREAD and not ERROR_BADDB: the contents were never seen, so nothing can be said about
  // damage.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &o), ERROR_CANTREAD);
  DWORD v = 1;
  EXPECT_NE(RegSetValueExA(HKEY_LOCAL_MACHINE, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
            ERROR_SUCCESS);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("the hive file " + HivePath("HKLM") + " cannot be read: "), std::string::npos) << said;
  struct stat st {};
  // lstat looks at the link itself; stat would follow it round the circle and fail.
  EXPECT_EQ(::lstat(HivePath("HKLM").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ::unlink(HivePath("HKLM").c_str());
}

// Libraries write their settings back in their detach hook, which at process
// exit runs after the static destructors: the registry must still work then.
// registry_exit_writer asks for a write at exit before it first uses the registry.
TEST_F(RegistryHiveTest, ValuesCanBeWrittenWhileTheProcessExits) {
  // A separate program is needed because the write happens while a process exits. It gets this
  // test's root, so it writes to the hive that is read below.
  const auto r = vantor::testing::RunProgram(vantor::win::ExecutableFolder() + "/registry_exit_writer", {},
                                             {{"VANTOR_ROOT", Root()}});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  vantor::testing::ForgetMachineState();
  DWORD type = 0, value = 0, size = 4;
  // The exit code alone does not prove that the late write reached the file, so the value is read
  // back here.
  ASSERT_EQ(RegGetValueA(HKEY_CURRENT_USER, "Software\\AtExit", "Written", RRF_RT_REG_DWORD, &type, &value, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 42u);
}

}  // namespace
