/*
 * Splits a compiled resource file into its entries and finds one by ordinal type and by name or
 * ordinal. ParseResourceFile walks the buffer through ParseEntry, which reads the names and
 * language with a reader bounded to that entry's header and records where its data lies inside the
 * caller's buffer. The entries point into that buffer, so it must outlive them.
 */
#include "resource_file.h"

#include <stdint.h>
#include <strings.h>

namespace win32layer {

/* DataSize, HeaderSize, then after type and name: DataVersion,
   MemoryFlags, LanguageId, Version, Characteristics. */
enum { RESOURCE_SIZES_BYTES = 8, RESOURCE_TRAILER_BYTES = 16 };

static bool ParseEntry(TemplateReader &file, const uint8_t *data, ResourceEntry &entry)
{
    size_t start = file.offset();
    uint32_t dataSize = file.u32();
    uint32_t headerSize = file.u32();
    // The header size includes the two size fields just read, so it must be at least 8, and
    // remaining() now starts after them: a 32-byte header needs 24 more bytes.
    if (!file.ok() || headerSize < RESOURCE_SIZES_BYTES ||
        headerSize > file.remaining() + RESOURCE_SIZES_BYTES)
        return false;

    // A reader limited to headerSize bytes, so a name running past the header fails here instead
    // of reading into the data.
    TemplateReader header(data + start, headerSize);
    header.skip(RESOURCE_SIZES_BYTES);
    entry.type = header.nameOrOrdinal();
    entry.name = header.nameOrOrdinal();
    header.alignDword();
    header.skip(4 + 2); /* DataVersion, MemoryFlags */
    entry.language = header.u16();
    header.skip(4 + 4); /* Version, Characteristics */
    if (!header.ok())
        return false;

    file.skip(headerSize - RESOURCE_SIZES_BYTES);
    if (!file.ok() || dataSize > file.remaining())
        return false;
    entry.data = data + file.offset();
    entry.size = dataSize;
    file.skip(dataSize);
    /* The last entry may end without its padding. */
    if (file.remaining() > 0)
        file.alignDword();
    return file.ok();
}

bool ParseResourceFile(const uint8_t *data, size_t size, std::vector<ResourceEntry> &entries)
{
    entries.clear();
    if (data == nullptr)
        return false;
    TemplateReader file(data, size);
    while (file.remaining() > 0) {
        ResourceEntry entry;
        if (!ParseEntry(file, data, entry))
            return false;
        entries.push_back(entry);
    }
    return !entries.empty();
}

static bool ResourceNameMatches(const NameOrOrdinal &name, const char *wanted)
{
    // Values below 0x10000 are ordinals passed as pointers and match only an ordinal name; others
    // are strings matched case-insensitively to a string name, so "7" never finds ordinal 7.
    uintptr_t value = reinterpret_cast<uintptr_t>(wanted);
    if (value < 0x10000)
        return name.present && name.isOrdinal && name.ordinal == value;
    return name.present && !name.isOrdinal && strcasecmp(name.name.c_str(), wanted) == 0;
}

const ResourceEntry *FindResourceEntry(const std::vector<ResourceEntry> &entries, uint16_t type,
                                       const char *wanted)
{
    for (const ResourceEntry &entry : entries)
        if (entry.type.present && entry.type.isOrdinal && entry.type.ordinal == type &&
            ResourceNameMatches(entry.name, wanted))
            return &entry;
    return nullptr;
}

}  // namespace win32layer
