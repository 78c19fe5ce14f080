/* Counts the line-settings, modem-line and write(2) calls the code under
   test makes while a LayerCalls object is alive, lets a pty pose as a
   UART's driver while a PosedUart is, and fails one request while a
   FailingCall is (ioctl and write are wrapped for the whole test
   program; outside these they only pass through). A pty forces 8 data
   bits and no parity onto its line, so the record the layer asked for
   is kept too. */
#ifndef TESTS_INTEGRATION_LAYER_CALLS_H
#define TESTS_INTEGRATION_LAYER_CALLS_H

class LayerCalls {
public:
    LayerCalls();
    ~LayerCalls();
    LayerCalls(const LayerCalls &) = delete;
    LayerCalls &operator=(const LayerCalls &) = delete;

    int lineReads() const;  /* TCGETS2 and the older TCGETS */
    int lineWrites() const; /* TCSETS2 and the older TCSETS family */
    int modemCalls() const; /* TIOCMBIS, TIOCMBIC, TIOCMSET */
    int writes() const;     /* write(2) on any descriptor */
    /* c_cflag and c_iflag of the last TCSETS2 record. */
    unsigned lastCflag() const;
    unsigned lastIflag() const;
};

/* While alive, every terminal answers like a serial driver: TIOCGSERIAL
   tells its clock, and a TCSETS2 asking for a rate above maxRate (0: no
   limit) keeps the line's old rate, as Linux's serial core does when no
   divisor fits. The rest of the record is set as asked. With a name,
   sysfs names that driver as the device's (readlink is wrapped too). */
struct UartDriver {
    int type;          /* PORT_*; PORT_UNKNOWN for drivers that are no UART's */
    unsigned baseRate; /* baud_base */
    int spdFlags;      /* ASYNC_SPD_* */
    int customDivisor;
    unsigned maxRate;
    const char *name; /* nullptr: sysfs names no driver */
};

class PosedUart {
public:
    explicit PosedUart(const UartDriver &driver);
    ~PosedUart();
    PosedUart(const PosedUart &) = delete;
    PosedUart &operator=(const PosedUart &) = delete;
};

/* Requests a kernel or an emulator may not carry: TIOCGEXCL (Linux 3.8
   on; qemu-user lacks it), and TCGETS2 with TCSETS2 (qemu-user); and
   write(2), which a hung-up line fails. */
enum class KernelCall { Tiocgexcl, Termios2, Write };

/* While alive, the requests of call fail with errnum without reaching
   the kernel; in forked children too. */
class FailingCall {
public:
    FailingCall(KernelCall call, int errnum);
    ~FailingCall();
    FailingCall(const FailingCall &) = delete;
    FailingCall &operator=(const FailingCall &) = delete;
};

#endif
