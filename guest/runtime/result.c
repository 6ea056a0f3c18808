/* The result area and its writers. Built for the guest and for the host alike. */
#include "talvo_guest.h"
#ifndef TALVO_HOST
#include "talvo_host.h"
#endif

#ifdef TALVO_HOST
static struct ResultArea host_area;
struct ResultArea* result_area(void) { return &host_area; }
#else
struct ResultArea* result_area(void) { return (struct ResultArea*)RESULT_ADDRESS; }
#endif

/* Bytes are appended one at a time, so a write that does not fit keeps the part that does: with
   length at 0xFFFE, four bytes store two and then set overflowed. Nothing here clears that flag
   again. */
void result_bytes(const void* bytes, size_t count)
{
    struct ResultArea* area = result_area();
    const uint8_t* from = (const uint8_t*)bytes;
    for (size_t i = 0; i < count; i++) {
        if (area->length >= RESULT_CAPACITY) {
            area->overflowed = 1;
            return;
        }
        area->data[area->length++] = from[i];
    }
}

void result_char(char c) { result_bytes(&c, 1); }

void result_text(const char* text) { result_bytes(text, strlen(text)); }

int format_udec(char* text, uint64_t value)
{
    char digits[24];
    int n = 0;
    /* Digits come out lowest first, so 120 fills the buffer as 0, 2, 1 and the second loop turns
       it round. Testing after the division makes zero give one digit. No terminator is added, so
       callers need the returned length. */
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    int length = 0;
    while (n > 0) {
        text[length++] = digits[--n];
    }
    return length;
}

void result_udec(uint64_t value)
{
    char text[24];
    result_bytes(text, (size_t)format_udec(text, value));
}

void result_dec(int64_t value)
{
    if (value < 0) {
        result_char('-');
        /* Negating as unsigned stays defined for INT64_MIN, which gives 9223372036854775808. */
        result_udec(0 - (uint64_t)value);
    } else {
        result_udec((uint64_t)value);
    }
}

static void hex_digits(uint64_t value, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    /* Starts at the top digit, shift 28 for a count of 8, so leading zeros are kept: 0x1F gives
       0000001F. */
    for (int shift = 4 * (count - 1); shift >= 0; shift -= 4) {
        result_char(digits[(value >> shift) & 0xF]);
    }
}

void result_hex32(uint32_t value) { hex_digits(value, 8); }
void result_hex64(uint64_t value) { hex_digits(value, 16); }

void result_float(float value)
{
    uint32_t bits;
    /* Copying the bytes keeps the bit pattern, where a cast would convert the number: 1.0f comes
       out as 3F800000. */
    memcpy(&bits, &value, sizeof bits);
    result_hex32(bits);
}

void result_double(double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    result_hex64(bits);
}

void result_line_dec(const char* label, int64_t value)
{
    result_text(label);
    result_char('=');
    result_dec(value);
    result_char('\n');
}

void result_line_hex(const char* label, uint32_t value)
{
    result_text(label);
    result_char('=');
    result_hex32(value);
    result_char('\n');
}

void guest_exit(int code)
{
    struct ResultArea* area = result_area();
    area->exit_code = (uint32_t)code;
    /* Set before the host call, since a served exit ends the run there. */
    area->done = RESULT_DONE;
#ifndef TALVO_HOST
    /* With --semihosting: what the program reported, on standard output, and its code. */
    if (area->length > 0) {
        write(1, area->data, area->length);
    }
    talvo_host_call(TALVO_SYS_exit, code, 0, 0);
#endif
}
