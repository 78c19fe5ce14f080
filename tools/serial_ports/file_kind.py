"""What kind of file a mode is, in words, for messages."""

import stat

KINDS = ((stat.S_ISREG, "a regular file"), (stat.S_ISDIR, "a directory"),
         (stat.S_ISLNK, "a symbolic link"), (stat.S_ISCHR, "a character device"),
         (stat.S_ISBLK, "a block device"), (stat.S_ISFIFO, "a pipe"),
         (stat.S_ISSOCK, "a socket"))


def file_kind(mode):
    return next((name for test, name in KINDS if test(mode)), "an unknown kind of file")
