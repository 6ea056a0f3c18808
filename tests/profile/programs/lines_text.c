/*
 * Counts vowels by testing each character before the terminating NUL.
 */
#include "lines.h"

static int is_vowel(char c)
{
    /* Lowercase only: 'A' gives 0. */
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

int count_vowels(const char* text)
{
    int vowels = 0;
    while (*text != '\0') {
        if (is_vowel(*text)) {
            vowels++;
        }
        text++;
    }
    return vowels;
}
