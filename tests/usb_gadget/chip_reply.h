/* What a chip played behind the gadget sends back when the host asks for
   it: the bytes of a reply, each clean or received with a line error, put
   into the transfers through which the chip's Linux driver learns of
   them.

   The host asks in-band, on bulk OUT, with "{<items>}": an item is two
   lower-case hex digits (a byte), two joined by '-' (every byte between,
   both included), or a byte after 'P' (a parity error), 'F' (a framing
   error) or 'B' (a break, read as that byte). "{41P42ff00-03}" is 0x41,
   0x42 with a parity error, 0xFF, 0x00, 0x01, 0x02, 0x03. */
#ifndef TESTS_USB_GADGET_CHIP_REPLY_H
#define TESTS_USB_GADGET_CHIP_REPLY_H

#include <stdint.h>

#include <string>
#include <vector>

enum LineError { ERROR_NONE, ERROR_PARITY, ERROR_FRAMING, ERROR_BREAK };

struct ReplyByte {
    uint8_t value;
    LineError error;
};

/* The bytes of a request's items (the text between the braces); false when
   an item is malformed. */
bool ParseReply(const std::string &items, std::vector<ReplyByte> *reply);

/* Splits what arrived on bulk OUT into plain bytes and requests, a request
   split between two reads included. */
class RequestScanner {
public:
    /* Takes a read; plain gets its bytes outside requests, requests the
       items of each request completed in it. */
    void Take(const uint8_t *data, size_t length, std::vector<uint8_t> *plain,
              std::vector<std::string> *requests);

private:
    bool inside_ = false;
    std::string items_;
};

/* How a chip's driver learns of a line error. */
enum ErrorReport {
    REPORT_NOTHING,       /* the chip cannot tell it: bytes go as they are */
    REPORT_FTDI_STATUS,   /* two status bytes heading each bulk IN packet */
    REPORT_CP210X_EVENTS, /* events embedded in the bulk IN stream */
    REPORT_PL2303_STATUS, /* line status on the interrupt endpoint */
    REPORT_CDC_STATE,     /* SERIAL_STATE notifications */
};

/* An FT232's modem status (CTS, DSR and DCD up; bit 0 always set) and its
   line status while idle (THRE and TEMT: the transmitter is empty), as
   GET_MODEM_STATUS answers and as each bulk IN packet begins. */
const uint8_t FTDI_MODEM_STATUS = 0xB1;
const uint8_t FTDI_LINE_IDLE = 0x60;

/* One write to an IN endpoint. */
struct Transfer {
    bool notify; /* on the interrupt endpoint, else bulk IN */
    std::vector<uint8_t> bytes;
};

/* The transfers that carry reply as the chip reports errors. escape is the
   CP210x's event escape character, 0 while event insertion is off. */
std::vector<Transfer> ReplyTransfers(ErrorReport report, uint8_t escape, const std::vector<ReplyByte> &reply);

#endif
