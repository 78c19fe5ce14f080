#include "chip_reply.h"

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/* The byte of the two hex digits at items[at], or -1. */
int HexByte(const std::string &items, size_t at)
{
    if (at + 2 > items.size())
        return -1;
    int high = HexDigit(items[at]), low = HexDigit(items[at + 1]);
    return high < 0 || low < 0 ? -1 : high << 4 | low;
}

LineError ErrorOfLetter(char letter)
{
    switch (letter) {
    case 'P': return ERROR_PARITY;
    case 'F': return ERROR_FRAMING;
    case 'B': return ERROR_BREAK;
    default: return ERROR_NONE;
    }
}

/* FTDI: each bulk IN packet starts with the modem status and the line
   status (FTDI_STATUS); 64-byte packets. */
const size_t FTDI_PACKET = 64;
const uint8_t FTDI_ERROR_BITS[] = {0, 0x04, 0x08, 0x10}; /* PE, FE, BI */

/* CP210x embedded events: ESC 0 is the escape byte as data, ESC 1 <LSR>
   <byte> a byte with its line status. */
const uint8_t CP210X_ESCAPED = 0x00, CP210X_LSR_DATA = 0x01;
const uint8_t CP210X_ERROR_BITS[] = {0, 0x04, 0x08, 0x10};

/* PL2303: a 10-byte interrupt packet whose byte 8 is the UART state. */
const uint8_t PL2303_ERROR_BITS[] = {0, 0x20, 0x10, 0x04};
const size_t PL2303_STATE_SIZE = 10, PL2303_STATE_AT = 8;

/* CDC: SERIAL_STATE, bRequestType 0xA1, bNotification 0x20, interface 0,
   two bytes of state: bBreak 0x04, bFraming 0x10, bParity 0x20. */
const uint8_t CDC_ERROR_BITS[] = {0, 0x20, 0x10, 0x04};

uint8_t FtdiLineStatus(LineError error)
{
    return (uint8_t)(FTDI_LINE_IDLE | FTDI_ERROR_BITS[error]);
}

/* Puts the clean bytes gathered so far into bulk transfers. */
void Flush(ErrorReport report, std::vector<Transfer> *transfers, std::vector<uint8_t> *clean)
{
    if (report != REPORT_FTDI_STATUS && !clean->empty())
        transfers->push_back({false, *clean});
    for (size_t at = 0; report == REPORT_FTDI_STATUS && at < clean->size(); at += FTDI_PACKET - 2) {
        size_t end = at + FTDI_PACKET - 2 < clean->size() ? at + FTDI_PACKET - 2 : clean->size();
        std::vector<uint8_t> packet = {FTDI_MODEM_STATUS, FtdiLineStatus(ERROR_NONE)};
        packet.insert(packet.end(), clean->begin() + at, clean->begin() + end);
        transfers->push_back({false, packet});
    }
    clean->clear();
}

Transfer Notification(ErrorReport report, LineError error)
{
    if (report == REPORT_PL2303_STATUS) {
        Transfer state = {true, std::vector<uint8_t>(PL2303_STATE_SIZE)};
        state.bytes[PL2303_STATE_AT] = PL2303_ERROR_BITS[error];
        return state;
    }
    return {true, {0xA1, 0x20, 0, 0, 0, 0, 2, 0, CDC_ERROR_BITS[error], 0}};
}

}  // namespace

bool ParseReply(const std::string &items, std::vector<ReplyByte> *reply)
{
    size_t at = 0;
    while (at < items.size()) {
        LineError error = ErrorOfLetter(items[at]);
        if (error != ERROR_NONE)
            ++at;
        int first = HexByte(items, at);
        if (first < 0)
            return false;
        at += 2;
        int last = first;
        if (error == ERROR_NONE && at < items.size() && items[at] == '-') {
            last = HexByte(items, at + 1);
            if (last < first)
                return false;
            at += 3;
        }
        for (int value = first; value <= last; ++value)
            reply->push_back({(uint8_t)value, error});
    }
    return true;
}

void RequestScanner::Take(const uint8_t *data, size_t length, std::vector<uint8_t> *plain,
                          std::vector<std::string> *requests)
{
    for (size_t i = 0; i < length; ++i) {
        char c = (char)data[i];
        if (!inside_ && c == '{') {
            inside_ = true;
            items_.clear();
        } else if (inside_ && c == '}') {
            inside_ = false;
            requests->push_back(items_);
        } else if (inside_) {
            items_ += c;
        } else {
            plain->push_back(data[i]);
        }
    }
}

std::vector<Transfer> ReplyTransfers(ErrorReport report, uint8_t escape, const std::vector<ReplyByte> &reply)
{
    std::vector<Transfer> transfers;
    std::vector<uint8_t> clean; /* bytes not yet put into a transfer */
    bool embedding = report == REPORT_CP210X_EVENTS && escape != 0;
    for (const ReplyByte &byte : reply) {
        /* A CP210x without event insertion has no way to tell an error. */
        if (byte.error == ERROR_NONE || report == REPORT_NOTHING ||
            (report == REPORT_CP210X_EVENTS && !embedding)) {
            if (embedding && byte.value == escape)
                clean.insert(clean.end(), {escape, CP210X_ESCAPED});
            else
                clean.push_back(byte.value);
            continue;
        }
        switch (report) {
        case REPORT_CP210X_EVENTS:
            clean.insert(clean.end(), {escape, CP210X_LSR_DATA, CP210X_ERROR_BITS[byte.error], byte.value});
            break;
        case REPORT_FTDI_STATUS:
            Flush(report, &transfers, &clean);
            transfers.push_back({false, {FTDI_MODEM_STATUS, FtdiLineStatus(byte.error), byte.value}});
            break;
        default:
            Flush(report, &transfers, &clean);
            transfers.push_back(Notification(report, byte.error));
            /* cdc_acm reads a break as a NUL of its own. */
            if (!(report == REPORT_CDC_STATE && byte.error == ERROR_BREAK))
                transfers.push_back({false, {byte.value}});
        }
    }
    Flush(report, &transfers, &clean);
    return transfers;
}
