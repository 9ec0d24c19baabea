#include "host/host.h"

#include <cstdint>

// As GetDlgItemInt with bSigned reads a field: leading blanks, an optional sign and decimal digits. Text
// without digits, with anything but blanks after them, or outside 32 bits reads as 0.
int DialogItemInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    size_t digits = i;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > (int64_t)INT32_MAX + 1)
            return 0;
    }
    if (i == digits)
        return 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i != text.size())
        return 0;
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return 0;
    return (int)value;
}
