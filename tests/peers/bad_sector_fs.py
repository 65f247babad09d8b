#!/usr/bin/python3
"""A folder served again over itself through FUSE, where every read that touches one
byte range of one file fails with EIO, as a bad sector fails it, whoever reads it
(SQLite, a file copy, a checksum). Everything else passes to the folder below.

The range belongs to the file as it is at the start (its inode): a file later renamed
over that name reads as usual.

  --root DIR       the folder; the mount covers it
  --file NAME      the file, relative to DIR
  --from N --to M  the bytes [N, M) that cannot be read
  --fail-folder-sync  a folder's flush to the disk (fsync of a folder) fails with EIO
  --refuse-locks   every record lock (fcntl, as SQLite takes them) is refused with ENOLCK,
                   as on a share mounted without a lock service; --file may then be ""

Prints "MOUNTED" once the filesystem answers, "EIO <offset> <size>" for every read
it fails and "EIO folder" for every folder flush it fails. Ends when unmounted (fusermount3 -u DIR), or unmounts itself when its input
ends.
"""
import argparse
import errno
import os
import subprocess
import sys
import threading

from fusepy import FUSE, FuseOSError, Operations

out = threading.Lock()


def say(line):
    with out:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class BadSector(Operations):
    def __init__(self, watched, first, end, fail_folder_sync):
        self.watched = watched  # (st_dev, st_ino)
        self.first, self.end = first, end
        self.fail_folder_sync = fail_folder_sync
        self.bad = set()  # open handles of the watched file

    # The folder below is the working directory, opened before the mount covered it.
    @staticmethod
    def below(path):
        return "." + path if path and path != "/" else "."

    def init(self, path):
        say("MOUNTED")

    def getattr(self, path, fh=None):
        st = os.fstat(fh.fh) if fh is not None else os.lstat(self.below(path))
        return {k: getattr(st, k) for k in ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime",
                                            "st_mtime", "st_ctime", "st_ino")}

    def access(self, path, amode):
        if not os.access(self.below(path), amode):
            raise FuseOSError(errno.EACCES)

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self.below(path))

    def readlink(self, path):
        return os.readlink(self.below(path))

    def statfs(self, path):
        st = os.statvfs(self.below(path))
        return {k: getattr(st, k) for k in ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree",
                                            "f_files", "f_flag", "f_frsize", "f_namemax")}

    def mkdir(self, path, mode):
        os.mkdir(self.below(path), mode)

    def rmdir(self, path):
        os.rmdir(self.below(path))

    def unlink(self, path):
        os.unlink(self.below(path))

    def rename(self, old, new):
        os.rename(self.below(old), self.below(new))

    def link(self, target, name):
        os.link(self.below(name), self.below(target))

    def symlink(self, target, name):
        os.symlink(name, self.below(target))

    def chmod(self, path, mode):
        os.chmod(self.below(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self.below(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self.below(path), times)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(fh.fh, length)
        else:
            os.truncate(self.below(path), length)

    def opened(self, fi):
        st = os.fstat(fi.fh)
        if (st.st_dev, st.st_ino) == self.watched:
            # Past the page cache: every read the reader makes comes here as it is.
            fi.direct_io = 1
            self.bad.add(fi.fh)
        return 0

    def open(self, path, fi):
        fi.fh = os.open(self.below(path), fi.flags)
        return self.opened(fi)

    def create(self, path, mode, fi):
        fi.fh = os.open(self.below(path), fi.flags | os.O_CREAT, mode)
        return self.opened(fi)

    def read(self, path, size, offset, fh):
        if fh.fh in self.bad and offset < self.end and offset + size > self.first:
            say("EIO %d %d" % (offset, size))
            raise FuseOSError(errno.EIO)
        return os.pread(fh.fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh.fh, data, offset)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        if datasync:
            os.fdatasync(fh.fh)
        else:
            os.fsync(fh.fh)
        return 0

    def fsyncdir(self, path, datasync, fh):
        if self.fail_folder_sync:
            say("EIO folder")
            raise FuseOSError(errno.EIO)
        return 0

    def release(self, path, fh):
        self.bad.discard(fh.fh)
        os.close(fh.fh)
        return 0


class RefusingLocks(BadSector):
    def lock(self, path, fh, cmd, lock):
        raise FuseOSError(errno.ENOLCK)


def unmount_at_end_of_input(root):
    sys.stdin.buffer.read()
    subprocess.run(["fusermount3", "-u", "-z", root], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--file", required=True)
    parser.add_argument("--from", dest="first", type=int, required=True)
    parser.add_argument("--to", dest="end", type=int, required=True)
    parser.add_argument("--fail-folder-sync", action="store_true")
    parser.add_argument("--refuse-locks", action="store_true")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    watched = None
    if args.file:
        st = os.stat(os.path.join(root, args.file))
        watched = (st.st_dev, st.st_ino)
    os.chdir(root)
    # The test that started it ends without unmounting (a crash, a timeout): its end
    # closes this input, and the mount goes with it.
    threading.Thread(target=unmount_at_end_of_input, args=(root,), daemon=True).start()
    kind = RefusingLocks if args.refuse_locks else BadSector
    FUSE(kind(watched, args.first, args.end, args.fail_folder_sync), root, raw_fi=True, foreground=True,
         nothreads=False, nonempty=True, fsname="badsector")


if __name__ == "__main__":
    main()
