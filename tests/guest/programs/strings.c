/* Strings: copying, reversing, number formatting and parsing, comparison, searching, word
   counting and a small text formatter, all on byte strings. */
#include "talvo_guest.h"

static char buffer[512];

static int format_int(char* out, int32_t value, int base)
{
    /* The longest result has 32 digits, for a value with its top bit set in base 2, so 40 slots
       are enough for any base from 2 up. */
    char digits[40];
    int n = 0;
    /* Negating as unsigned keeps the lowest value in range: -2147483648 becomes 2147483648, which
       int32_t cannot hold. */
    uint32_t v = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    /* The test comes last so that 0 still yields one digit. Digits come out lowest first, and the
       copy below reverses them. */
    do {
        const uint32_t d = v % (uint32_t)base;
        digits[n++] = (char)(d < 10 ? '0' + d : 'a' + d - 10);
        v /= (uint32_t)base;
    } while (v != 0);
    int len = 0;
    if (value < 0) out[len++] = '-';
    while (n > 0) out[len++] = digits[--n];
    out[len] = 0;
    return len;
}

static int32_t parse_int(const char* s)
{
    int negative = 0;
    uint32_t v = 0;
    while (*s == ' ') s++;
    if (*s == '-') { negative = 1; s++; }
    while (*s >= '0' && *s <= '9') v = v * 10 + (uint32_t)(*s++ - '0');
    return (int32_t)(negative ? 0u - v : v);
}

static void reverse(char* s)
{
    size_t n = strlen(s);
    for (size_t i = 0; i < n / 2; i++) {
        const char t = s[i];
        s[i] = s[n - 1 - i];
        s[n - 1 - i] = t;
    }
}

static int compare(const char* a, const char* b)
{
    while (*a && *a == *b) { a++; b++; }
    /* At a common prefix the terminator takes part: "abc" against "ab" gives 'c' - 0 = 99. The
       casts make bytes above 127 sort after ASCII. */
    return (unsigned char)*a - (unsigned char)*b;
}

static const char* find(const char* haystack, const char* needle)
{
    const size_t n = strlen(needle);
    for (; *haystack; haystack++) {
        if (memcmp(haystack, needle, n) == 0) return haystack;
    }
    return 0;
}

static void upper(char* s)
{
    for (; *s; s++) if (*s >= 'a' && *s <= 'z') *s = (char)(*s - 32);
}

int main(void)
{
    static const int32_t numbers[] = {0, 7, -7, 255, -65536, 2147483647, -2147483647 - 1, 1234567890};
    for (int i = 0; i < 8; i++) {
        /* The bases are 2, 9, 16, 23 and 30. */
        for (int base = 2; base <= 36; base += 7) {
            format_int(buffer, numbers[i], base);
            result_text(buffer);
            result_char(' ');
        }
        format_int(buffer, numbers[i], 10);
        result_line_dec(buffer, parse_int(buffer) == numbers[i]);
    }

    const char* text = "Sing, O goddess, the anger of Achilles son of Peleus, that brought countless ills upon the Achaeans.";
    memcpy(buffer, text, strlen(text) + 1);
    reverse(buffer);
    result_text(buffer);
    result_char('\n');
    /* A second reversal restores the original order before the text is upper-cased. */
    reverse(buffer);
    upper(buffer);
    result_text(buffer);
    result_char('\n');

    int words = 0, in_word = 0;
    for (const char* p = text; *p; p++) {
        const int letter = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z');
        /* A word counts at its first letter, so ", " between words adds nothing; this text has 17. */
        if (letter && !in_word) words++;
        in_word = letter;
    }
    result_line_dec("words", words);
    /* The pointer difference is the byte offset, 21 here. */
    result_line_dec("find anger", (int32_t)(find(text, "anger") - text));
    result_line_dec("find missing", find(text, "Odysseus") == 0);
    result_line_dec("compare", compare("apple", "apricot") < 0);
    result_line_dec("compare equal", compare("same", "same"));
    result_line_dec("compare prefix", compare("abc", "ab") > 0);

    /* memmove with overlap, both ways. */
    char overlap[32] = "0123456789abcdefghij";
    /* A plain forward copy would reread bytes it had already overwritten. The result is
       "0120123456789defghij". */
    memmove(overlap + 3, overlap, 10);
    result_text(overlap);
    result_char('\n');
    /* Now the source lies above the destination, giving "23456789de789defghij". */
    memmove(overlap, overlap + 5, 10);
    result_text(overlap);
    result_char('\n');
    return 0;
}
