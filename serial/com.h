/*
 * Serial port library: ports COM1 to COM256 addressed by number.
 *
 * Every operation returns a small integer and never raises, logs or shows
 * anything. All calls are meant for one thread; the port table has no lock.
 *
 * Result codes
 *
 *   | operation                 | 0       | 1                  | 2                    | 3                 |
 *   |---------------------------|---------|--------------------|----------------------|-------------------|
 *   | ComCheckPort              | open    | out of range or    | -                    | -                 |
 *   |                           |         | not open           |                      |                   |
 *   | ComOpen                   | opened  | out of range       | already open         | device cannot be  |
 *   |                           |         |                    |                      | opened            |
 *   | ComClose                  | closed  | out of range or    | close failed; port   | -                 |
 *   |                           |         | not open           | stays open           |                   |
 *   | ComSetReadTimeout,        | applied | out of range or    | device refused       | -                 |
 *   | ComSetWriteTimeout        |         | not open           |                      |                   |
 *   | ComSetState               | applied | out of range or    | device refused       | -                 |
 *   |                           |         | not open           |                      |                   |
 *
 * ComWrite and ComRead return a byte count instead.
 */
#ifndef COM_H
#define COM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Highest port number; valid ports are 1 to COM_MAX_PORT. */
#define COM_MAX_PORT 256

/* Result codes (see the table above). */
enum {
    COM_OK = 0,
    COM_ERR_PORT = 1,   /* out of range, or (except ComOpen) not open */
    COM_ERR_DEVICE = 2, /* ComOpen: already open; others: the device refused */
    COM_ERR_OPEN = 3    /* ComOpen only: the device cannot be opened */
};

/*
 * Settings word: packed codes, 0 in a field leaves that setting unchanged.
 *
 *   bits 0-3   baud code       1..15 = 110, 300, 600, 1200, 2400, 4800, 9600, 14400,
 *                              19200, 38400, 56000, 57600, 115200, 128000, 256000
 *   bits 4-5   stop bits       1 one, 2 one and a half, 3 two
 *   bits 8-10  parity          1 none, 2 odd, 3 even, 4 mark, 5 space
 *                              (2..5 also check parity and replace a byte
 *                              received with a parity error by a space:
 *                              see ComRead)
 *   bits 12-14 data bits       1..5 = 4, 5, 6, 7, 8
 *   bits 16-17 DTR control     1 disable, 2 enable, 3 handshake
 *   bits 20-22 RTS control     1 disable, 2 enable, 3 handshake, 4 toggle
 *   bit 24/25  CTS output flow on / off (off wins when both are set)
 *   bit 26/27  DSR output flow on / off (off wins when both are set)
 *   bits 28-29 XON/XOFF        1 on (in and out), 2 off; 3 leaves it unchanged
 *
 * Codes outside a table (parity 6-7, data bits 6-7, RTS 5-7) leave the
 * setting unchanged, like 0. Unused bits are ignored.
 *
 * On Linux a word answers 0 only when the line runs what it asks; else it
 * answers 2 and the line stays as it was. Refused on every line:
 * - 4 data bits: termios frames 5 to 8;
 * - 1.5 stop bits above 5 data bits;
 * - DSR output flow on: Linux has no DSR output flow, and a line that
 *   ignored DSR would send into a device that said stop.
 * Refused on every line with a wire (a pseudo-terminal has none, and takes
 * any rate and modem-line mode):
 * - DTR handshake: termios has no DTR flow;
 * - RTS toggle: nothing raises RTS around a send;
 * - RTS handshake without CTS output flow, and CTS output flow with RTS
 *   disable or toggle: RTS input flow comes only with CTS output flow, and
 *   then the line drives RTS itself.
 * Each driver has limits of its own, refused in the same way: the rates
 * its clock makes within 3 %, the fewest data bits it frames, what it
 * sends for 1.5 or 2 stop bits at 5 data bits, and whether it runs CTS
 * output flow. The driver table of docs/library.md ("What each driver
 * runs") gives them driver by driver.
 * XON/XOFF is run by the kernel and accepted everywhere. The parity error
 * replacement runs where the driver tells the kernel which bytes came with
 * an error (the same table's "bytes with an error" says which drivers
 * do); elsewhere such a byte reaches ComRead as it came.
 */
#define COM_BAUD_SHIFT 0
#define COM_STOP_SHIFT 4
#define COM_PARITY_SHIFT 8
#define COM_DATA_SHIFT 12
#define COM_DTR_SHIFT 16
#define COM_RTS_SHIFT 20
#define COM_XONXOFF_SHIFT 28

/* Each field's bits within the word. */
#define COM_BAUD_MASK (0xFu << COM_BAUD_SHIFT)
#define COM_STOP_MASK (0x3u << COM_STOP_SHIFT)
#define COM_PARITY_MASK (0x7u << COM_PARITY_SHIFT)
#define COM_DATA_MASK (0x7u << COM_DATA_SHIFT)
#define COM_DTR_MASK (0x3u << COM_DTR_SHIFT)
#define COM_RTS_MASK (0x7u << COM_RTS_SHIFT)
#define COM_XONXOFF_MASK (0x3u << COM_XONXOFF_SHIFT)

/* Named codes, already in place: a word is these joined with |. */
#define COM_BAUD_110 (1u << COM_BAUD_SHIFT)
#define COM_BAUD_300 (2u << COM_BAUD_SHIFT)
#define COM_BAUD_600 (3u << COM_BAUD_SHIFT)
#define COM_BAUD_1200 (4u << COM_BAUD_SHIFT)
#define COM_BAUD_2400 (5u << COM_BAUD_SHIFT)
#define COM_BAUD_4800 (6u << COM_BAUD_SHIFT)
#define COM_BAUD_9600 (7u << COM_BAUD_SHIFT)
#define COM_BAUD_14400 (8u << COM_BAUD_SHIFT)
#define COM_BAUD_19200 (9u << COM_BAUD_SHIFT)
#define COM_BAUD_38400 (10u << COM_BAUD_SHIFT)
#define COM_BAUD_56000 (11u << COM_BAUD_SHIFT)
#define COM_BAUD_57600 (12u << COM_BAUD_SHIFT)
#define COM_BAUD_115200 (13u << COM_BAUD_SHIFT)
#define COM_BAUD_128000 (14u << COM_BAUD_SHIFT)
#define COM_BAUD_256000 (15u << COM_BAUD_SHIFT)

#define COM_STOP_1 (1u << COM_STOP_SHIFT)
#define COM_STOP_1_5 (2u << COM_STOP_SHIFT)
#define COM_STOP_2 (3u << COM_STOP_SHIFT)

#define COM_PARITY_NONE (1u << COM_PARITY_SHIFT)
#define COM_PARITY_ODD (2u << COM_PARITY_SHIFT)
#define COM_PARITY_EVEN (3u << COM_PARITY_SHIFT)
#define COM_PARITY_MARK (4u << COM_PARITY_SHIFT)
#define COM_PARITY_SPACE (5u << COM_PARITY_SHIFT)

#define COM_DATA_4 (1u << COM_DATA_SHIFT)
#define COM_DATA_5 (2u << COM_DATA_SHIFT)
#define COM_DATA_6 (3u << COM_DATA_SHIFT)
#define COM_DATA_7 (4u << COM_DATA_SHIFT)
#define COM_DATA_8 (5u << COM_DATA_SHIFT)

#define COM_DTR_DISABLE (1u << COM_DTR_SHIFT)
#define COM_DTR_ENABLE (2u << COM_DTR_SHIFT)
#define COM_DTR_HANDSHAKE (3u << COM_DTR_SHIFT)

#define COM_RTS_DISABLE (1u << COM_RTS_SHIFT)
#define COM_RTS_ENABLE (2u << COM_RTS_SHIFT)
#define COM_RTS_HANDSHAKE (3u << COM_RTS_SHIFT)
#define COM_RTS_TOGGLE (4u << COM_RTS_SHIFT)

#define COM_CTS_FLOW_ON 0x01000000u
#define COM_CTS_FLOW_OFF 0x02000000u
#define COM_DSR_FLOW_ON 0x04000000u
#define COM_DSR_FLOW_OFF 0x08000000u

#define COM_XONXOFF_ON (1u << COM_XONXOFF_SHIFT)
#define COM_XONXOFF_OFF (2u << COM_XONXOFF_SHIFT)

/* 9600 baud, 8N1, DTR and RTS enabled, no CTS, DSR or XON/XOFF flow:
   0x2A225117. */
#define COM_DEFAULT_SETTINGS                                                                       \
    (COM_BAUD_9600 | COM_STOP_1 | COM_PARITY_NONE | COM_DATA_8 | COM_DTR_ENABLE | COM_RTS_ENABLE | \
     COM_CTS_FLOW_OFF | COM_DSR_FLOW_OFF | COM_XONXOFF_OFF)

/* 1 when port is outside 1..COM_MAX_PORT or not open, otherwise 0. */
int ComCheckPort(int port);

/*
 * Opens device COM<port> exclusively, sizes its driver queues (bytes),
 * then applies COM_DEFAULT_SETTINGS and 1000 ms read and write timeouts
 * (a failure there does not change the result).
 * 0 opened, 1 port out of range, 2 already open (nothing touched),
 * 3 the device cannot be opened (the port stays closed).
 */
int ComOpen(int port, unsigned inQueue, unsigned outQueue);

/* 0 closed, 1 out of range or not open, 2 the close failed (still open). */
int ComClose(int port);

/*
 * Read interval and total read timeout both become ms (multiplier 0); the
 * write timeouts stay. 0 applied, 1 out of range or not open, 2 refused.
 */
int ComSetReadTimeout(int port, unsigned ms);

/*
 * Total write timeout becomes ms (multiplier 0); the read timeouts stay.
 * 0 applied, 1 out of range or not open, 2 refused.
 */
int ComSetWriteTimeout(int port, unsigned ms);

/*
 * Writes length bytes synchronously; returns the count the device took
 * before the write timeout ran out. 0 when the port is out of range or not
 * open, when data is null, or when nothing was taken. Never negative: a
 * length above INT_MAX is cut to INT_MAX.
 */
int ComWrite(int port, const char *data, unsigned length);

/*
 * Reads up to length bytes synchronously into buffer; returns the count
 * received before the port's read timeouts ran out. 0 when the port is
 * out of range or not open, when buffer is null or length is 0, or when
 * nothing came. Never negative: a length above INT_MAX is cut to INT_MAX.
 *
 * ComOpen and ComSetReadTimeout(port, ms) set an interval and a total
 * timeout of ms: the read returns when length bytes have come, ms after
 * the call, or when ms pass between two bytes once the first has come,
 * whichever is first. Bytes already waiting count at once; a read waits
 * in the kernel and takes no CPU time while it does. ComSetReadTimeout
 * with 0 waits for all length bytes, without limit. A line that hangs up
 * or an adapter unplugged ends a read at once, with what came before.
 *
 * The line is raw: every byte 0x00 to 0xFF arrives as sent at 8 data
 * bits, nothing translated or taken as a signal, except XON (0x11) and
 * XOFF (0x13) with XON/XOFF on, which the line takes as flow control.
 * With parity codes 2 to 5 a byte received with a parity (or framing)
 * error arrives as a space; with code 1 no byte is replaced. A break gives
 * no byte.
 */
int ComRead(int port, char *buffer, unsigned length);

/*
 * Applies a settings word (see above) to an open port: reads the current
 * line settings, changes the fields whose codes are nonzero, writes the
 * whole record back. 0 applied, 1 out of range or not open, 2 refused
 * (the line stays as it was).
 */
int ComSetState(int port, unsigned settings);

#ifdef __cplusplus
}
#endif

#endif
