// Checked 64-bit size arithmetic and bounded readers (of a buffer, of a file) for anything that
// comes from a file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

namespace vq {

// True when path names a regular file that opens for reading. Nothing else is opened: the open of
// a FIFO waits for a writer (or releases one waiting), that of a device may do anything. Names
// that the library reads from a file are followed only when this holds.
[[nodiscard]] inline bool readable_regular_file(const char *path) noexcept
{
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  // Non-blocking in case the name is replaced by a FIFO meanwhile.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  close(fd);
  return true;
}

// Each returns false, leaving *out untouched, when the exact result does not fit.
template <typename T>
[[nodiscard]] constexpr bool checked_mul(T a, T b, T *out) noexcept
{
  T r;
  if (__builtin_mul_overflow(a, b, &r)) {
    return false;
  }
  *out = r;
  return true;
}

template <typename T>
[[nodiscard]] constexpr bool checked_add(T a, T b, T *out) noexcept
{
  T r;
  if (__builtin_add_overflow(a, b, &r)) {
    return false;
  }
  *out = r;
  return true;
}

// Product of several sizes; false on overflow or on a negative factor.
template <typename... Ts>
[[nodiscard]] constexpr bool checked_product(uint64_t *out, Ts... factors) noexcept
{
  uint64_t r = 1;
  bool ok = true;
  auto step = [&](auto f) {
    if constexpr (std::is_signed_v<decltype(f)>) {
      if (f < 0) {
        ok = false;
        return;
      }
    }
    ok = ok && checked_mul<uint64_t>(r, static_cast<uint64_t>(f), &r);
  };
  (step(factors), ...);
  if (ok) {
    *out = r;
  }
  return ok;
}

// A reader over a buffer that cannot read past its end: every read reports whether it had the
// bytes, and a failed read leaves the position where it was.
struct Bounded_Reader {
  const unsigned char *ptr = nullptr;
  size_t size = 0;
  size_t pos = 0;

  [[nodiscard]] size_t remaining() const noexcept { return size - pos; }

  [[nodiscard]] bool has(size_t n) const noexcept { return n <= size - pos; }

  [[nodiscard]] bool seek(size_t offset) noexcept
  {
    if (offset > size) {
      return false;
    }
    pos = offset;
    return true;
  }

  [[nodiscard]] bool read_bytes(void *dst, size_t n) noexcept
  {
    if (!has(n)) {
      return false;
    }
    if (n > 0) {
      memcpy(dst, ptr + pos, n);
    }
    pos += n;
    return true;
  }

  template <typename T>
  [[nodiscard]] bool read(T *value) noexcept
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return read_bytes(value, sizeof(T));
  }
};

// The file twin of Bounded_Reader: the size is taken with fstat when the file is opened (0 for
// anything that is not a regular file, so that pipes, devices and directories read nothing), and a
// seek or read past that end fails, leaving the position where it was. Reads are positioned
// (pread) on the stream's descriptor and never use the stream's buffer or offset, so a twin made
// with duplicate() reads independently of the original. All I/O on the file goes through the twin.
struct Bounded_File {
  FILE *fp = nullptr;
  uint64_t size = 0;
  uint64_t pos = 0;

  // Opens the file (mode as for fopen) at position 0; false when it cannot be opened.
  [[nodiscard]] bool open(const char *path, const char *mode = "rb") noexcept
  {
    close();
    FILE *f = fopen(path, mode);
    return f != nullptr && adopt(f);
  }

  // Takes over an open stream; false (with the stream closed) when fstat fails.
  [[nodiscard]] bool adopt(FILE *f) noexcept
  {
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
      fclose(f);
      return false;
    }
    fp = f;
    size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    pos = 0;
    return true;
  }

  // A twin on a duplicate of the other's descriptor, at the same position and with the same
  // known size; false when the other is closed or the descriptor cannot be duplicated.
  [[nodiscard]] bool duplicate(const Bounded_File &other, const char *mode) noexcept
  {
    close();
    if (other.fp == nullptr) {
      return false;
    }
    const int fd = dup(fileno(other.fp));
    if (fd < 0) {
      return false;
    }
    FILE *f = fdopen(fd, mode);
    if (f == nullptr) {
      ::close(fd);
      return false;
    }
    fp = f;
    size = other.size;
    pos = other.pos;
    return true;
  }

  // Closes the stream (when open); true when there was nothing to close or fclose succeeded.
  bool close() noexcept
  {
    bool ok = true;
    if (fp != nullptr) {
      ok = fclose(fp) == 0;
      fp = nullptr;
    }
    size = 0;
    pos = 0;
    return ok;
  }

  [[nodiscard]] bool is_open() const noexcept { return fp != nullptr; }

  [[nodiscard]] bool has(uint64_t n) const noexcept { return pos <= size && n <= size - pos; }

  // True when the n bytes from `offset` lie inside the file.
  [[nodiscard]] bool holds(uint64_t offset, uint64_t n) const noexcept { return offset <= size && n <= size - offset; }

  [[nodiscard]] bool seek(uint64_t offset) noexcept
  {
    if (offset > size) {
      return false;
    }
    pos = offset;
    return true;
  }

  // Reads exactly n bytes at the position and moves past them; a request past the end or a short
  // read fails and moves nothing.
  [[nodiscard]] bool read_bytes(void *dst, size_t n) noexcept
  {
    if (fp == nullptr || !has(n)) {
      return false;
    }
    const int fd = fileno(fp);
    unsigned char *out = static_cast<unsigned char *>(dst);
    size_t done = 0;
    while (done < n) {
      const ssize_t got = pread(fd, out + done, n - done, static_cast<off_t>(pos + done));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return false;
      }
      done += static_cast<size_t>(got);
    }
    pos += n;
    return true;
  }

  template <typename T>
  [[nodiscard]] bool read(T *value) noexcept
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return read_bytes(value, sizeof(T));
  }
};

}  // namespace vq
