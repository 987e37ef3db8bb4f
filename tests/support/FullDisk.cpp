/*
 * Runs a test body in a forked child, where folder is covered by a 64 KiB tmpfs that is filled to
 * the last byte, so writes there fail for lack of space while the parent's view is untouched. The
 * child exits with 100 when that setup fails, which the parent turns into -1.
 */
#include "tests/support/FullDisk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace veldorin::test {

int RunWithFullDisk(const std::filesystem::path& folder, const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // A new mount namespace needs privilege; when that fails, also creating a new user namespace
    // is tried.
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(100);
    // Making every mount private keeps the tmpfs mount below from propagating back to the parent's
    // namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(100);
    if (mount("fulldisk", folder.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0) _exit(100);
    // Fill every block.
    const std::string filler = (folder / "filler").string();
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) _exit(100);
    char block[4096] = {};
    // Whole blocks are written first, then single bytes, so even the last partial block of space
    // gets used.
    while (write(fd, block, sizeof block) > 0) {
    }
    while (write(fd, block, 1) > 0) {
    }
    close(fd);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  // 2 when the child cannot be waited for or was ended by a signal.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 2;
  return WEXITSTATUS(status) == 100 ? -1 : WEXITSTATUS(status);
}

}  // namespace veldorin::test
