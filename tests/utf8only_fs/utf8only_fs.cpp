// utf8only_fs BACKING MOUNTPOINT: shows the folder BACKING at MOUNTPOINT and
// refuses, with EILSEQ, to create any name that is not valid UTF-8, as
// macOS's file systems do. Everything else passes through to BACKING.
//
// It stays in the foreground; once mounted it prints "mounted" on standard
// output, so that whoever started it knows when to go on. `fusermount3 -u
// MOUNTPOINT`, SIGINT or SIGTERM unmount it and end it.
//
// Exit status: 0 after an unmount or one of those signals, 2 for wrong
// arguments, 3 when it cannot mount (libfuse says why on standard error: no
// /dev/fuse, no permission, ...), 1 for anything else.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

int g_backing = -1;  // the backing folder; every path is opened relative to it

// Strict UTF-8, as macOS checks it: no overlong forms, no surrogates, nothing
// above U+10FFFF, no sequence cut short.
bool IsValidUtf8(const char* text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s != 0) {
    const unsigned char c = *s;
    int more = 0;
    uint32_t code = 0;
    uint32_t least = 0;
    if (c < 0x80) {
      ++s;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1, code = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, code = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, code = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    ++s;
    for (int i = 0; i < more; ++i, ++s) {
      if ((*s & 0xC0) != 0x80) return false;  // also stops at the terminating zero
      code = (code << 6) | (*s & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  }
  return true;
}

// Only the last part of a new path is new: the folders above it exist.
bool IsCreatable(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return IsValidUtf8(slash != nullptr ? slash + 1 : path);
}

// FUSE paths start with '/'; BACKING's own path is ".".
std::string Relative(const char* path) {
  while (*path == '/') ++path;
  return *path == 0 ? std::string(".") : std::string(path);
}

int Result(int value) { return value < 0 ? -errno : 0; }

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (fi != nullptr) return Result(fstat(static_cast<int>(fi->fh), st));
  return Result(fstatat(g_backing, Relative(path).c_str(), st, AT_SYMLINK_NOFOLLOW));
}

int ReadLink(const char* path, char* buffer, size_t size) {
  if (size == 0) return -EINVAL;
  const ssize_t n = readlinkat(g_backing, Relative(path).c_str(), buffer, size - 1);
  if (n < 0) return -errno;
  buffer[n] = 0;
  return 0;
}

int MakeNode(const char* path, mode_t mode, dev_t device) {
  if (!IsCreatable(path)) return -EILSEQ;
  return Result(mknodat(g_backing, Relative(path).c_str(), mode, device));
}

int MakeDir(const char* path, mode_t mode) {
  if (!IsCreatable(path)) return -EILSEQ;
  return Result(mkdirat(g_backing, Relative(path).c_str(), mode));
}

int Unlink(const char* path) { return Result(unlinkat(g_backing, Relative(path).c_str(), 0)); }

int RemoveDir(const char* path) {
  return Result(unlinkat(g_backing, Relative(path).c_str(), AT_REMOVEDIR));
}

int SymLink(const char* target, const char* path) {
  if (!IsCreatable(path)) return -EILSEQ;
  return Result(symlinkat(target, g_backing, Relative(path).c_str()));
}

int Rename(const char* from, const char* to, unsigned int flags) {
  if (!IsCreatable(to)) return -EILSEQ;
  return Result(
      renameat2(g_backing, Relative(from).c_str(), g_backing, Relative(to).c_str(), flags));
}

int Link(const char* from, const char* to) {
  if (!IsCreatable(to)) return -EILSEQ;
  return Result(linkat(g_backing, Relative(from).c_str(), g_backing, Relative(to).c_str(), 0));
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info* fi) {
  if (fi != nullptr) return Result(fchmod(static_cast<int>(fi->fh), mode));
  return Result(fchmodat(g_backing, Relative(path).c_str(), mode, 0));
}

int ChangeOwner(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  if (fi != nullptr) return Result(fchown(static_cast<int>(fi->fh), uid, gid));
  return Result(fchownat(g_backing, Relative(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  if (fi != nullptr) return Result(ftruncate(static_cast<int>(fi->fh), size));
  const int fd = openat(g_backing, Relative(path).c_str(), O_WRONLY);
  if (fd < 0) return -errno;
  const int result = Result(ftruncate(fd, size));
  close(fd);
  return result;
}

int SetTimes(const char* path, const struct timespec times[2], fuse_file_info* fi) {
  if (fi != nullptr) return Result(futimens(static_cast<int>(fi->fh), times));
  return Result(utimensat(g_backing, Relative(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int Open(const char* path, fuse_file_info* fi) {
  const int fd = openat(g_backing, Relative(path).c_str(), fi->flags & ~O_NOFOLLOW);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  if (!IsCreatable(path)) return -EILSEQ;
  const int fd = openat(g_backing, Relative(path).c_str(), fi->flags | O_CREAT, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  const ssize_t n = pread(static_cast<int>(fi->fh), buffer, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  const ssize_t n = pwrite(static_cast<int>(fi->fh), buffer, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int StatFs(const char*, struct statvfs* st) { return Result(fstatvfs(g_backing, st)); }

int Release(const char*, fuse_file_info* fi) { return Result(close(static_cast<int>(fi->fh))); }

int Fsync(const char*, int dataOnly, fuse_file_info* fi) {
  const int fd = static_cast<int>(fi->fh);
  return Result(dataOnly != 0 ? fdatasync(fd) : fsync(fd));
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  const int fd = openat(g_backing, Relative(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -errno;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    close(fd);
    return -error;
  }
  while (const dirent* entry = readdir(dir)) {
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  closedir(dir);
  return 0;
}

void* Init(fuse_conn_info*, fuse_config* config) {
  config->use_ino = 1;
  // Unlink as the backing folder does, not by hiding open files.
  config->hard_remove = 1;
  return nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s BACKING MOUNTPOINT\n", argv[0]);
    return 2;
  }
  g_backing = open(argv[1], O_RDONLY | O_DIRECTORY);
  if (g_backing < 0) {
    fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], argv[1], strerror(errno));
    return 2;
  }
  umask(0);  // the callers' modes arrive with their umask already applied

  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.readlink = ReadLink;
  ops.mknod = MakeNode;
  ops.mkdir = MakeDir;
  ops.unlink = Unlink;
  ops.rmdir = RemoveDir;
  ops.symlink = SymLink;
  ops.rename = Rename;
  ops.link = Link;
  ops.chmod = ChangeMode;
  ops.chown = ChangeOwner;
  ops.truncate = Truncate;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.statfs = StatFs;
  ops.release = Release;
  ops.fsync = Fsync;
  ops.readdir = ReadDir;
  ops.init = Init;
  ops.utimens = SetTimes;
  ops.create = Create;

  // Named in the mount table, so that a mount left behind tells what it is.
  char option[] = "-o";
  char name[] = "fsname=utf8only_fs,subtype=utf8only_fs";
  char* fuseArgv[] = {argv[0], option, name, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
  fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
  fuse_opt_free_args(&args);  // fuse_new may have added to them
  if (fs == nullptr) return 1;
  if (fuse_mount(fs, argv[2]) != 0) {
    // libfuse has said why on standard error.
    fuse_destroy(fs);
    return 3;
  }
  int status = 1;
  fuse_session* session = fuse_get_session(fs);
  if (fuse_set_signal_handlers(session) == 0) {
    printf("mounted\n");
    fflush(stdout);
    status = fuse_loop(fs) < 0 ? 1 : 0;  // a signal ends it normally too
    fuse_remove_signal_handlers(session);
  }
  fuse_unmount(fs);
  fuse_destroy(fs);
  close(g_backing);
  return status;
}
