/* Bytes and times for the tests that move data over a pty. */
#ifndef TESTS_INTEGRATION_TEST_DATA_H
#define TESTS_INTEGRATION_TEST_DATA_H

#include <chrono>
#include <string>

using Clock = std::chrono::steady_clock;

inline long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

/* Bytes that are easy to tell apart when shifted or cut; every value
   comes up. */
inline std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = (char)((i * 7 + i / 251) & 0xFF);
    return data;
}

/* 0x00 to 0xFF, then the bytes a terminal would translate or act on:
   CR and LF in every order, XON, XOFF, ^C, ^D, ^Z, ^\, DEL. */
inline std::string EveryByteValue()
{
    std::string data;
    for (int value = 0; value < 256; ++value)
        data += (char)value;
    return data + "\r\n\n\r\x11\x13\x03\x04\x1A\x1C\x7F";
}

#endif
