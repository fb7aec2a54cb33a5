/*
 * Finds a named section in an ELF64 file and copies its bytes out with positioned reads. The walk
 * goes from the file header to the section headers, then to the name table, then to the first
 * section whose name matches. Sizes found in the file are bounded before memory is allocated for
 * them.
 */
#include "platform/win/elf_section.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win/error.h"

namespace vantor::win {
namespace {

// Repeats pread until all of size has arrived, since one call may return less or be interrupted.
// Reaching the end of the file early is a failure; a size of 0 succeeds without reading.
bool ReadAt(int fd, std::uint64_t offset, void* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t r = pread(fd, static_cast<char*>(out) + done, size - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

bool ReadFileSection(const std::string& path, const char* section, std::size_t maxSize, std::string& data) {
  // Not blocking: a FIFO under the name is refused below, not waited on.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    SetLastErrorFromErrno(errno, path);
    return false;
  }
  // Closes the descriptor on every return path below.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(ERROR_BAD_FORMAT);
    return false;
  }
  const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
  Elf64_Ehdr eh;
  if (fileSize < sizeof eh || !ReadAt(fd, 0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr)) {
    SetLastError(ERROR_BAD_FORMAT);
    return false;
  }
  const std::uint64_t count = eh.e_shnum;
  // The offset is tested first so that the subtraction cannot wrap. With a 1000-byte file and
  // e_shoff 900, 100 bytes remain: one 64-byte header fits, two (128) are refused.
  if (count == 0 || eh.e_shstrndx >= count || eh.e_shoff > fileSize ||
      count * sizeof(Elf64_Shdr) > fileSize - eh.e_shoff) {
    SetLastError(ERROR_BAD_FORMAT);
    return false;
  }
  std::vector<Elf64_Shdr> sections(count);
  if (!ReadAt(fd, eh.e_shoff, sections.data(), count * sizeof(Elf64_Shdr))) {
    SetLastError(ERROR_BAD_FORMAT);
    return false;
  }
  const Elf64_Shdr& names = sections[eh.e_shstrndx];
  // The last test caps the name table at 16 MiB, whatever size the file has.
  if (names.sh_offset > fileSize || names.sh_size > fileSize - names.sh_offset || names.sh_size > (1u << 24)) {
    SetLastError(ERROR_BAD_FORMAT);
    return false;
  }
  // The string keeps a NUL after its last byte, so a name left unterminated at the table's end
  // still stops there.
  std::string nameTable(names.sh_size, '\0');
  if (!ReadAt(fd, names.sh_offset, nameTable.data(), nameTable.size())) {
    SetLastError(ERROR_BAD_FORMAT);
    return false;
  }
  for (const auto& s : sections) {
    if (s.sh_name >= nameTable.size()) continue;
    const char* name = nameTable.c_str() + s.sh_name;
    // The length test is needed as well: a name cut off as ".ver" at the table's end passes
    // strncmp against ".version", which compares just 4 characters there.
    if (std::strncmp(name, section, nameTable.size() - s.sh_name) != 0 || std::strlen(name) != std::strlen(section))
      continue;
    // A NOBITS section has no bytes in the file. The first match decides: if it is unusable, no
    // later section of the same name is tried.
    if (s.sh_type == SHT_NOBITS || s.sh_offset > fileSize || s.sh_size > fileSize - s.sh_offset ||
        s.sh_size > maxSize) {
      SetLastError(ERROR_BAD_FORMAT);
      return false;
    }
    // Earlier failures leave the caller's string untouched; a failed read here leaves it resized
    // and perhaps partly filled.
    data.assign(s.sh_size, '\0');
    if (!ReadAt(fd, s.sh_offset, data.data(), data.size())) {
      SetLastError(ERROR_BAD_FORMAT);
      return false;
    }
    return true;
  }
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return false;
}

}  // namespace vantor::win
