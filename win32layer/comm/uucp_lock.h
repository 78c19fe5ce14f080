/* UUCP lock files, the convention terminal and dial-out programs use to
   keep off a serial device another program holds: LCK..<name> in the
   lock folder, holding the owner's process id. Ours hold it as ten
   right-aligned digits and a newline; others' are read in every form in
   use (lock_file_pid.h).

   The folder is $SERIAL_LOCK_DIR when set and not empty, otherwise
   /var/lock, read at each open. <name> is the device's real path (links
   resolved, so a /dev/serial/by-id name and the device share one lock)
   below /dev, '/' turned into '_': /dev/ttyS0 gives LCK..ttyS0,
   /dev/pts/3 LCK..pts_3. A path outside /dev is taken whole, without its
   first '/': /tmp/line gives LCK..tmp_line. */
#ifndef WIN32LAYER_COMM_UUCP_LOCK_H
#define WIN32LAYER_COMM_UUCP_LOCK_H

namespace win32layer {

/* No lock file is held. */
enum { UUCP_LOCK_NONE = -1 };

/* Honours the lock of device (a real path) and makes ours. false, with
   errno EBUSY, when a live process holds it, this one included (through
   another handle). Otherwise true, with *lock naming our lock file, or
   UUCP_LOCK_NONE where none could be made: no such folder, no right to
   write there, a stale lock we may not remove. The device is then used
   without one.

   Live: the process exists (kill(pid, 0) succeeds or answers EPERM), or
   the file cannot be read, or it is no regular file (a folder, a pipe,
   a link). Stale and replaced: the process is gone, or the file holds no
   process id (empty or garbage, as left by a crash while writing it). */
bool UucpLockTake(const char *device, int *lock);

/* Removes our lock file if it still names this process, and forgets it.
   UUCP_LOCK_NONE: nothing. */
void UucpLockDrop(int lock);

}  // namespace win32layer

#endif
