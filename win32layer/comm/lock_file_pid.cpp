/*
 * Gets the process id from a lock file's bytes by trying the decimal text form first, then a
 * native 4-byte integer when the file is exactly that long; content that fits neither form, or
 * whose id is zero, negative or beyond an int, yields 0.
 */
#include "lock_file_pid.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>

namespace win32layer {

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

static bool EndsTheId(char c)
{
    return IsBlank(c) || c == '\n' || c == '\r';
}

/* false when content is not the text form; *pid 0 when its id does not
   fit an int. */
static bool TextPid(const char *content, size_t length, pid_t *pid)
{
    size_t at = 0;
    while (at < length && IsBlank(content[at]))
        ++at;
    const size_t digits = at;
    long long value = 0;
    for (; at < length && content[at] >= '0' && content[at] <= '9'; ++at)
        if (value <= INT_MAX)
            value = value * 10 + (content[at] - '0');
    if (at == digits || (at < length && !EndsTheId(content[at])))
        return false;
    *pid = value <= INT_MAX ? (pid_t)value : 0;
    return true;
}

pid_t LockFilePid(const char *content, size_t length)
{
    pid_t pid = 0;
    if (TextPid(content, length, &pid))
        return pid;
    int32_t binary = 0;
    // Example: "42x" fails as text and, being three bytes long, is not binary either, so it yields
    // 0.
    if (length != sizeof binary)
        return 0;
    memcpy(&binary, content, sizeof binary);
    return binary > 0 ? (pid_t)binary : 0;
}

}  // namespace win32layer
