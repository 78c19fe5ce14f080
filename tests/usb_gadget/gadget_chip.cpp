/* Plays a USB serial chip inside a qemu guest, behind a FunctionFS
   function of a configfs gadget on dummy_hcd: answers what the host's
   driver reads on ep0 from what it was last told, and logs every control
   request with its data and every byte arriving on the bulk OUT endpoint,
   one line each, appended to a log the guest program marks its cases in.
   A reply asked for on bulk OUT (chip_reply.h) goes back on the IN
   endpoints, its line errors reported as the chip reports them.

   Usage: gadget_chip <cdc_acm|cp210x|ch341|pl2303|ftdi_sio> <functionfs folder> <log>
   Log lines:
     ctl <type> <request> <value> <index> <length> [<data, hex>]
     bulk <bytes, hex> | bulk U*<n>    (a read of n 'U's only)
     ask <items>                       a reply asked for
     in <bytes, hex> | notify <bytes, hex>   a transfer of the reply
     event <n>                         FunctionFS's other events */
#include <endian.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "chip_reply.h"

namespace {

enum Family { CDC_ACM, CP210X, CH341, PL2303, FTDI_SIO };

/* Each family's argument, how its driver learns of line errors, and its
   endpoints' files (FunctionFS numbers them in descriptor order). */
struct FamilyFacts {
    const char *name;
    ErrorReport report;
    const char *bulkIn, *bulkOut, *notify;
};

const FamilyFacts FAMILIES[] = {
    {"cdc_acm", REPORT_CDC_STATE, "ep2", "ep3", "ep1"},
    {"cp210x", REPORT_CP210X_EVENTS, "ep1", "ep2", "ep3"},
    /* ch341 reads only the modem lines from its chip. */
    {"ch341", REPORT_NOTHING, "ep1", "ep2", "ep3"},
    {"pl2303", REPORT_PL2303_STATUS, "ep1", "ep2", "ep3"},
    {"ftdi_sio", REPORT_FTDI_STATUS, "ep1", "ep2", nullptr},
};

int g_log = -1;

void LogLine(const std::string &line)
{
    std::string text = line + "\n";
    if (write(g_log, text.data(), text.size()) < 0)
        perror("log");
}

std::string Hex(const uint8_t *data, size_t length)
{
    std::string text;
    char digits[3];
    for (size_t i = 0; i < length; ++i) {
        snprintf(digits, sizeof digits, "%02x", data[i]);
        text += digits;
    }
    return text;
}

/* Little-endian descriptor bytes. */
struct Bytes : std::vector<uint8_t> {
    void Put16(uint16_t value)
    {
        push_back(value & 0xFF);
        push_back(value >> 8);
    }
    void Put32(uint32_t value)
    {
        Put16(value & 0xFFFF);
        Put16(value >> 16);
    }
};

/* No strings: iInterface 0. */
void Interface(Bytes &out, uint8_t number, uint8_t endpoints, uint8_t cls, uint8_t subclass, uint8_t protocol)
{
    out.insert(out.end(),
               {USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, number, 0, endpoints, cls, subclass, protocol, 0});
}

void Endpoint(Bytes &out, uint8_t address, uint8_t type, uint16_t packet)
{
    out.insert(out.end(), {USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, address, type});
    out.Put16(packet);
    out.push_back(type == USB_ENDPOINT_XFER_INT ? 10 : 0);
}

/* One speed's descriptors. The USB adapters: one vendor interface with
   bulk IN, bulk OUT and interrupt IN (ep1, ep2, ep3); the FT232 has no
   interrupt endpoint. CDC-ACM without a union descriptor: a
   communications interface with interrupt IN (ep1), then a data interface
   with bulk IN and OUT (ep2, ep3). */
Bytes SpeedDescriptors(Family family, uint16_t bulkPacket, unsigned *count)
{
    Bytes out;
    if (family == CDC_ACM) {
        Interface(out, 0, 1, USB_CLASS_COMM, 2, 1);
        Endpoint(out, 1 | USB_DIR_IN, USB_ENDPOINT_XFER_INT, 16);
        Interface(out, 1, 2, USB_CLASS_CDC_DATA, 0, 0);
        Endpoint(out, 2 | USB_DIR_IN, USB_ENDPOINT_XFER_BULK, bulkPacket);
        Endpoint(out, 3 | USB_DIR_OUT, USB_ENDPOINT_XFER_BULK, bulkPacket);
        *count = 5;
    } else {
        bool notify = FAMILIES[family].notify != nullptr;
        Interface(out, 0, notify ? 3 : 2, USB_CLASS_VENDOR_SPEC, 0, 0);
        Endpoint(out, 1 | USB_DIR_IN, USB_ENDPOINT_XFER_BULK, bulkPacket);
        Endpoint(out, 2 | USB_DIR_OUT, USB_ENDPOINT_XFER_BULK, bulkPacket);
        if (notify)
            Endpoint(out, 3 | USB_DIR_IN, USB_ENDPOINT_XFER_INT, 16);
        *count = notify ? 4 : 3;
    }
    return out;
}

bool WriteDescriptors(int ep0, Family family)
{
    unsigned fsCount, hsCount;
    Bytes fs = SpeedDescriptors(family, 64, &fsCount);
    Bytes hs = SpeedDescriptors(family, 512, &hsCount);
    Bytes out;
    out.Put32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    out.Put32(0); /* length, below */
    /* Vendor requests to the device reach us too. */
    out.Put32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_ALL_CTRL_RECIP);
    out.Put32(fsCount);
    out.Put32(hsCount);
    out.insert(out.end(), fs.begin(), fs.end());
    out.insert(out.end(), hs.begin(), hs.end());
    uint32_t length = htole32((uint32_t)out.size());
    memcpy(&out[4], &length, 4);

    Bytes strings;
    strings.Put32(FUNCTIONFS_STRINGS_MAGIC);
    strings.Put32(16);
    strings.Put32(0);
    strings.Put32(0);
    return write(ep0, out.data(), out.size()) == (ssize_t)out.size() &&
           write(ep0, strings.data(), strings.size()) == (ssize_t)strings.size();
}

/* What the chip keeps of what it was told, to answer reads with. */
struct ChipMemory {
    uint8_t lineCoding[7] = {0x80, 0x25, 0, 0, 0, 0, 8};  /* CDC: 9600 8N1 */
    uint8_t lineRequest[7] = {0x80, 0x25, 0, 0, 0, 0, 8}; /* PL2303 */
    uint8_t registers[256] = {};                          /* PL2303 vendor registers */
    uint8_t lineControl[2] = {0x00, 0x08};                /* CP210x: 8N1 */
    uint8_t flow[16] = {};                                /* CP210x SET_FLOW */
    uint8_t rate[4] = {0x80, 0x25, 0, 0};                 /* CP210x */
};

/* The CP210x's event escape character while event insertion is on, 0
   while off; the bulk thread embeds events with it. */
std::atomic<uint8_t> g_cp210xEscape{0};

/* Modem inputs the chips report: CTS, DSR and DCD up. */
const uint8_t CP210X_MODEM_STATUS = 0x10 | 0x20 | 0x80;
const uint8_t CH341_MODEM_STATUS = (uint8_t) ~(0x01 | 0x02 | 0x08); /* inverted */
/* A CH340 of version 0x31: the driver writes its line control register. */
const uint8_t CH341_VERSION = 0x31;
/* The FT232's latency timer as it comes from the factory. */
const uint8_t FTDI_LATENCY_MS = 16;
const uint8_t FTDI_STATUS[] = {FTDI_MODEM_STATUS, FTDI_LINE_IDLE};
/* A CP2102. */
const uint8_t CP210X_PART = 0x02;

void Keep(uint8_t *place, size_t size, const std::vector<uint8_t> &data)
{
    memcpy(place, data.data(), data.size() < size ? data.size() : size);
}

/* The answer to a read, wLength bytes long. */
std::vector<uint8_t> Answer(Family family, const ChipMemory &memory, const usb_ctrlrequest &setup)
{
    std::vector<uint8_t> answer(le16toh(setup.wLength));
    auto give = [&answer](const uint8_t *from, size_t size) {
        memcpy(answer.data(), from, answer.size() < size ? answer.size() : size);
    };
    uint16_t value = le16toh(setup.wValue);
    switch (family) {
    case CDC_ACM:
        if (setup.bRequest == 0x21) /* GET_LINE_CODING */
            give(memory.lineCoding, sizeof memory.lineCoding);
        break;
    case CP210X:
        if (setup.bRequest == 0xFF && value == 0x370B) /* GET_PARTNUM */
            give(&CP210X_PART, 1);
        else if (setup.bRequest == 0x04) /* GET_LINE_CTL */
            give(memory.lineControl, sizeof memory.lineControl);
        else if (setup.bRequest == 0x14) /* GET_FLOW */
            give(memory.flow, sizeof memory.flow);
        else if (setup.bRequest == 0x1D) /* GET_BAUDRATE */
            give(memory.rate, sizeof memory.rate);
        else if (setup.bRequest == 0x08) /* GET_MDMSTS */
            give(&CP210X_MODEM_STATUS, 1);
        break;
    case CH341:
        if (setup.bRequest == 0x5F) /* READ_VERSION */
            give(&CH341_VERSION, 1);
        else if (setup.bRequest == 0x95 && value == 0x0706) /* modem status */
            give(&CH341_MODEM_STATUS, 1);
        break;
    case FTDI_SIO:
        if (setup.bRequest == 0x0A) /* GET_LATENCY_TIMER */
            give(&FTDI_LATENCY_MS, 1);
        else if (setup.bRequest == 0x05) /* GET_MODEM_STATUS */
            give(FTDI_STATUS, sizeof FTDI_STATUS);
        break;
    case PL2303:
        if (setup.bRequest == 0x21) /* GET_LINE_REQUEST */
            give(memory.lineRequest, sizeof memory.lineRequest);
        else if (setup.bRequest == 0x01) /* vendor read: register value & 0x7f */
            give(&memory.registers[value & 0x7F], 1);
        break;
    }
    return answer;
}

void Remember(Family family, ChipMemory *memory, const usb_ctrlrequest &setup,
              const std::vector<uint8_t> &data)
{
    uint16_t value = le16toh(setup.wValue);
    if (family == CDC_ACM && setup.bRequest == 0x20)
        Keep(memory->lineCoding, sizeof memory->lineCoding, data);
    else if (family == PL2303 && setup.bRequest == 0x20)
        Keep(memory->lineRequest, sizeof memory->lineRequest, data);
    else if (family == PL2303 && setup.bRequest == 0x01 && value < 0x80)
        memory->registers[value] = (uint8_t)le16toh(setup.wIndex);
    else if (family == CP210X && setup.bRequest == 0x03) {
        memory->lineControl[0] = value & 0xFF;
        memory->lineControl[1] = value >> 8;
    } else if (family == CP210X && setup.bRequest == 0x13)
        Keep(memory->flow, sizeof memory->flow, data);
    else if (family == CP210X && setup.bRequest == 0x1E)
        Keep(memory->rate, sizeof memory->rate, data);
    else if (family == CP210X && setup.bRequest == 0x15) /* EMBED_EVENTS */
        g_cp210xEscape = value & 0xFF;
    else if (family == CP210X && setup.bRequest == 0x00 && value == 0) /* IFC_ENABLE off */
        g_cp210xEscape = 0;
}

std::string Describe(const usb_ctrlrequest &setup)
{
    char text[64];
    snprintf(text, sizeof text, "ctl %02x %02x %04x %04x %u", setup.bRequestType, setup.bRequest,
             le16toh(setup.wValue), le16toh(setup.wIndex), le16toh(setup.wLength));
    return text;
}

void HandleSetup(int ep0, Family family, ChipMemory *memory, const usb_ctrlrequest &setup)
{
    size_t length = le16toh(setup.wLength);
    if (setup.bRequestType & USB_DIR_IN) {
        std::vector<uint8_t> answer = Answer(family, *memory, setup);
        LogLine(Describe(setup) + " " + Hex(answer.data(), answer.size()));
        if (write(ep0, answer.data(), answer.size()) < 0)
            LogLine(std::string("ep0 write failed: ") + strerror(errno));
        return;
    }
    std::vector<uint8_t> data(length);
    /* The read ends the request's status stage, and the host goes on at
       once: a request without data takes effect before it, for the bulk
       thread may act on it next (the CP210x's event insertion). */
    if (length == 0)
        Remember(family, memory, setup, data);
    ssize_t got = read(ep0, data.data(), length);
    if (got < 0) {
        LogLine(Describe(setup) + " failed: " + strerror(errno));
        return;
    }
    data.resize((size_t)got);
    if (length != 0)
        Remember(family, memory, setup, data);
    LogLine(Describe(setup) + (data.empty() ? "" : " " + Hex(data.data(), data.size())));
}

/* The bulk OUT reader's side of the chip: what it logs, and the replies
   it sends on the IN endpoints. */
struct BulkSide {
    Family family;
    std::string folder;
    int in = -1, notify = -1; /* opened on the first reply, again after an unbind */
    RequestScanner scanner;
};

/* The driver reads a line error from a notification and applies it to the
   bulk data that follows: each transfer must have reached it before the
   next is sent. */
const useconds_t NOTIFIED_PACE_US = 20 * 1000;

void Send(BulkSide *side, const Transfer &transfer)
{
    const FamilyFacts &facts = FAMILIES[side->family];
    int *fd = transfer.notify ? &side->notify : &side->in;
    if (*fd < 0)
        *fd = open((side->folder + "/" + (transfer.notify ? facts.notify : facts.bulkIn)).c_str(), O_WRONLY);
    LogLine((transfer.notify ? "notify " : "in ") + Hex(transfer.bytes.data(), transfer.bytes.size()));
    if (*fd < 0 || write(*fd, transfer.bytes.data(), transfer.bytes.size()) < 0) {
        LogLine(std::string("reply not sent: ") + strerror(errno));
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    if (facts.report == REPORT_PL2303_STATUS || facts.report == REPORT_CDC_STATE)
        usleep(NOTIFIED_PACE_US);
}

void Reply(BulkSide *side, const std::string &items)
{
    LogLine("ask " + items);
    std::vector<ReplyByte> reply;
    if (!ParseReply(items, &reply)) {
        LogLine("malformed request");
        return;
    }
    for (const Transfer &transfer : ReplyTransfers(FAMILIES[side->family].report, g_cp210xEscape, reply))
        Send(side, transfer);
}

void LogBulk(const std::vector<uint8_t> &plain)
{
    size_t flood = 0;
    while (flood < plain.size() && plain[flood] == 'U')
        ++flood;
    if (flood == plain.size() && flood > 8)
        LogLine("bulk U*" + std::to_string(flood));
    else if (!plain.empty())
        LogLine("bulk " + Hex(plain.data(), plain.size()));
}

void *ReadBulk(void *argument)
{
    BulkSide *side = (BulkSide *)argument;
    std::string path = side->folder + "/" + FAMILIES[side->family].bulkOut;
    static uint8_t block[1 << 16];
    int fd = -1;
    for (;;) {
        if (fd < 0)
            fd = open(path.c_str(), O_RDONLY);
        ssize_t got = fd < 0 ? -1 : read(fd, block, sizeof block);
        if (got <= 0) {
            /* Unbound, or not yet enabled: wait for the host again. */
            usleep(20 * 1000);
            continue;
        }
        std::vector<uint8_t> plain;
        std::vector<std::string> requests;
        side->scanner.Take(block, (size_t)got, &plain, &requests);
        LogBulk(plain);
        for (const std::string &items : requests)
            Reply(side, items);
    }
    return nullptr;
}

bool FamilyNamed(const char *name, Family *family)
{
    for (size_t i = 0; i < sizeof FAMILIES / sizeof FAMILIES[0]; ++i)
        if (strcmp(name, FAMILIES[i].name) == 0) {
            *family = (Family)i;
            return true;
        }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    Family family;
    if (argc != 4 || !FamilyNamed(argv[1], &family)) {
        fprintf(stderr, "usage: %s cdc_acm|cp210x|ch341|pl2303|ftdi_sio functionfs-folder log\n", argv[0]);
        return 2;
    }
    g_log = open(argv[3], O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::string folder = argv[2];
    int ep0 = open((folder + "/ep0").c_str(), O_RDWR);
    if (g_log < 0 || ep0 < 0 || !WriteDescriptors(ep0, family)) {
        perror("gadget_chip");
        return 1;
    }
    static BulkSide bulkSide;
    bulkSide.family = family;
    bulkSide.folder = folder;
    pthread_t reader;
    pthread_create(&reader, nullptr, ReadBulk, &bulkSide);

    ChipMemory memory;
    usb_functionfs_event events[4];
    for (;;) {
        ssize_t got = read(ep0, events, sizeof events);
        if (got < 0) {
            /* EIDRM: an event came before the last request was answered,
               which the host then saw fail. */
            if (errno == EINTR || errno == EIDRM) {
                LogLine(std::string("ep0: ") + strerror(errno));
                continue;
            }
            perror("ep0");
            return 1;
        }
        for (size_t i = 0; i < (size_t)got / sizeof events[0]; ++i) {
            if (events[i].type == FUNCTIONFS_SETUP)
                HandleSetup(ep0, family, &memory, events[i].u.setup);
            else
                LogLine("event " + std::to_string(events[i].type));
        }
    }
}
