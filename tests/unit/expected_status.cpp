/*
 * Builds, for a command id and the value its call returned, the exact status text the panel is
 * expected to show: the command's action text with the value appended, converted from UTF-8 to
 * CP932. Tests compare it byte for byte with what the panel code writes. A conversion failure is
 * reported as a test failure rather than thrown.
 */
#include "expected_status.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <map>

#include "resources/resource.h"

std::string ToCp932(const std::string &utf8)
{
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == (iconv_t)-1) {
        ADD_FAILURE() << "iconv has no CP932";
        return {};
    }
    std::string in = utf8;
    // Twice the UTF-8 size is the output room given to iconv. If that ran short, iconv would stop
    // early and the failure below would report it.
    std::string out(in.size() * 2, '\0');
    char *inPtr = in.data();
    char *outPtr = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    if (iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) == (size_t)-1)
        ADD_FAILURE() << "cannot convert \"" << utf8 << "\" to CP932";
    iconv_close(converter);
    // outLeft is the unused tail of the buffer, so trimming by it keeps only the bytes iconv
    // wrote.
    out.resize(out.size() - outLeft);
    return out;
}

std::string ExpectedStatus(int id, int value)
{
    static const std::map<int, std::string> ACTIONS = {
        {IDC_SEND_A, "Aを送信"},         {IDC_SEND_ABC, "abcを送信"},
        {IDC_SEND_12345, "12345を送信"}, {IDC_START, "RS-232Cによる通信開始"},
        {IDC_STOP, "通信終了"},
    };
    // at() throws for an id with no action text, so only these five commands can be asked for.
    return ToCp932(ACTIONS.at(id) + " [関数の戻り値=" + std::to_string(value) + "]");
}
