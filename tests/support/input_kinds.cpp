/*
 * Prepares inputs of many kinds for file readers, and runs a function in a child process so that a
 * crash, hang or leak becomes a result instead of ending the tests. An Input creates its path on
 * construction, opens a stream on first request, and closes and reaps what it holds on
 * destruction; pipes and FIFOs are fed by a forked writer. run_isolated sends the peak heap and
 * the output back through a pipe, while stderr goes through a file. Paths such as input.file are
 * relative, so the working directory must be writable.
 */
#include "input_kinds.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "reference.hpp"

// The allocator hooks of the sanitizers, present only in a sanitized build.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *)) __attribute__((weak));
// Weak symbols have a null address when no sanitizer is linked, so they are compared with nullptr
// before use.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace vq_test {
namespace {

// Updated in the child of run_isolated; the parent's copy is not touched by it.
size_t g_peak = 0;

// The whole live heap after each allocation: its largest value is the peak.
void on_malloc(const volatile void *, size_t)
{
  const size_t live = __sanitizer_get_current_allocated_bytes();
  if (live > g_peak) {
    g_peak = live;
  }
}

void on_free(const volatile void *) {}

// Resumes after the inserted text: for "\n" to "\r\n", searching from the match itself would find
// the new "\n" again forever. The from string must not be empty.
std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

void write_all(int fd, const std::string &bytes)
{
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      return;
    }
    done += static_cast<size_t>(n);
  }
}

// A writer process: runs put() and leaves without the parent's exit handlers.
pid_t start_writer(const std::function<void()> &put)
{
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // A reader may close early; the write then fails and write_all stops, instead of a signal
    // ending the writer.
    signal(SIGPIPE, SIG_IGN);
    put();
    _exit(0);
  }
  return pid;
}

}  // namespace

const char *kind_name(Input_Kind kind)
{
  switch (kind) {
    case Input_Kind::regular: return "regular file";
    case Input_Kind::pipe: return "pipe";
    case Input_Kind::fifo: return "FIFO with a writer";
    case Input_Kind::directory: return "directory";
    case Input_Kind::dev_null: return "/dev/null";
    case Input_Kind::long_line: return "sparse file with one 32 MiB line";
    case Input_Kind::cr: return "CR line ends";
    case Input_Kind::crlf: return "CR LF line ends";
    case Input_Kind::nul: return "null byte inside a line";
    case Input_Kind::words: return "words that are no numbers";
    case Input_Kind::int_range: return "integers past the int range";
  }
  return "?";
}

Input::Input(Input_Kind kind, const Family_Text &text)
{
  std::string content = text.valid;
  switch (kind) {
    case Input_Kind::pipe: {
      int fds[2];
      if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe");
      }
      writer_ = start_writer([&] {
        close(fds[0]);
        write_all(fds[1], content);
      });
      // While the parent held a write end, its reader would never see end of file.
      close(fds[1]);
      pipe_fd_ = fds[0];
      path_ = "/proc/self/fd/" + std::to_string(pipe_fd_);
      return;
    }
    case Input_Kind::fifo:
      path_ = "input.fifo";
      unlink(path_.c_str());
      if (mkfifo(path_.c_str(), 0600) != 0) {
        throw std::runtime_error("mkfifo");
      }
      writer_ = start_writer([&] {
        // Blocks until a reader opens the FIFO, hence the separate process.
        const int fd = open(path_.c_str(), O_WRONLY);
        write_all(fd, content);
      });
      return;
    case Input_Kind::directory:
      path_ = "input.dir";
      mkdir(path_.c_str(), 0700);
      return;
    case Input_Kind::dev_null:
      path_ = "/dev/null";
      return;
    case Input_Kind::long_line: {
      path_ = "input.long";
      const int fd = open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
      write_all(fd, text.long_prefix);
      // Extending leaves a hole that reads as null bytes. ftruncate does not move the offset, so
      // lseek is needed to put the suffix after the hole.
      if (ftruncate(fd, static_cast<off_t>(long_line_bytes)) != 0 || lseek(fd, 0, SEEK_END) < 0) {
        throw std::runtime_error("sparse file");
      }
      write_all(fd, text.long_suffix);
      close(fd);
      return;
    }
    case Input_Kind::cr: content = replace_all(content, "\n", "\r"); break;
    case Input_Kind::crlf: content = replace_all(content, "\n", "\r\n"); break;
    case Input_Kind::nul: content = text.nul; break;
    case Input_Kind::words: content = text.words; break;
    case Input_Kind::int_range: content = text.int_range; break;
    case Input_Kind::regular: break;
  }
  path_ = "input.file";
  write_file(path_, content.data(), content.size());
}

Input::~Input()
{
  // A stream made by fdopen owns the pipe descriptor, so only one of the two is closed.
  if (stream_ != nullptr) {
    fclose(stream_);
  } else if (pipe_fd_ >= 0) {
    close(pipe_fd_);
  }
  if (writer_ > 0) {
    // The writer may still be blocked on an unread pipe or unopened FIFO, where waiting alone
    // would hang.
    kill(writer_, SIGKILL);
    waitpid(writer_, nullptr, 0);
  }
}

FILE *Input::stream()
{
  if (stream_ == nullptr) {
    stream_ = pipe_fd_ >= 0 ? fdopen(pipe_fd_, "r") : fopen(path_.c_str(), "r");
  }
  return stream_;
}

Isolated_Run run_isolated(const std::function<std::string()> &fn, int timeout_seconds, size_t memory_limit)
{
  Isolated_Run run;
  int channel[2];
  if (pipe(channel) != 0) {
    run.how = "no pipe";
    return run;
  }
  const std::string diagnostics_path = "isolated-stderr.txt";
  // The child flushes its streams too, so text still buffered at the fork would appear twice.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    const int err = open(diagnostics_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    dup2(err, STDERR_FILENO);
    close(err);
    // AddressSanitizer reserves a huge address range, which RLIMIT_AS would refuse, so with the
    // hooks the peak is measured instead of limited. Without them it is reported as 0.
    if (__sanitizer_install_malloc_and_free_hooks != nullptr && __sanitizer_get_current_allocated_bytes != nullptr) {
      __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    } else {
      const rlimit limit = {memory_limit, memory_limit};
      setrlimit(RLIMIT_AS, &limit);
    }
    std::string out = fn();
    fflush(nullptr);
    if (__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0) {
      out += " [leak]";
    }
    // Copied before the message is built, whose own allocations would raise it.
    const size_t peak = g_peak;
    write_all(channel[1], std::string(reinterpret_cast<const char *>(&peak), sizeof peak) + out);
    _exit(0);
  }
  // Otherwise read would not report end of file after the child exits.
  close(channel[1]);
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  bool timed_out = false;
  for (;;) {
    // Recomputed on every turn, so data trickling in cannot extend the limit: 4 s into a 10 s
    // limit, poll waits at most 6000 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p = {channel[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char buf[4096];
    const ssize_t n = read(channel[0], buf, sizeof buf);
    if (n <= 0) {
      break;
    }
    received.append(buf, static_cast<size_t>(n));
  }
  close(channel[0]);
  if (timed_out) {
    // Must precede waitpid, which would otherwise wait on a child that hangs.
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.diagnostics = read_file(diagnostics_path);
  if (timed_out) {
    run.how = "timed out";
  } else if (WIFSIGNALED(status)) {
    run.how = "signal " + std::to_string(WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0) {
    run.how = "exit status " + std::to_string(WEXITSTATUS(status));
  } else if (received.size() < sizeof run.peak_heap) {
    run.how = "no result";
  } else {
    run.finished = true;
    // The message starts with the raw bytes of a size_t; with 8 of them, an output of "ok" arrives
    // as 10 bytes.
    memcpy(&run.peak_heap, received.data(), sizeof run.peak_heap);
    run.output = received.substr(sizeof run.peak_heap);
  }
  return run;
}

void limit_address_space(size_t headroom)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  size_t mapped = 0;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) {
      // The value is in kB, so 2048 becomes 2097152 bytes; stoull skips the leading blanks and
      // stops at the unit.
      mapped = std::stoull(line.substr(7)) << 10;
    }
  }
  // RLIMIT_AS counts the whole address space, so what is already mapped is added to the headroom.
  const rlimit limit = {mapped + headroom, mapped + headroom};
  if (mapped == 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
    abort();
  }
}

}  // namespace vq_test
