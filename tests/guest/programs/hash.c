/* Hashing: FNV-1a, CRC-32 (table built at run time), Adler-32 and a 32-bit avalanche mixer over
   generated data of several lengths, and an open-addressing hash table. */
#include "talvo_guest.h"

/* Fills a buffer from mix32 of each index, so no outside input is needed, and hashes prefixes of
   it, the empty one included. The CRC table has to be built before the first crc32 call. The
   second half stores 700 keys by linear probing and looks up 800; it relies on keys starting
   zeroed, since a zero key marks a free slot. */
static uint8_t data[5000];
static uint32_t crc_table[256];

static uint32_t fnv1a(const uint8_t* p, int n)
{
    uint32_t h = 2166136261u;
    for (int i = 0; i < n; i++) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

/* Entry i is the CRC register after shifting the byte i out, lowest bit first, which lets crc32
   take a whole byte per lookup. */
static void make_crc_table(void)
{
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[i] = c;
    }
}

/* For n = 0 the two inversions cancel and the result is 0. */
static uint32_t crc32(const uint8_t* p, int n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (int i = 0; i < n; i++) c = crc_table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

/* Reducing at every byte keeps both sums below 65521, so nothing overflows and b fits the upper
   half. The single byte 97 gives a = b = 98, or 0x00620062. */
static uint32_t adler32(const uint8_t* p, int n)
{
    uint32_t a = 1, b = 0;
    for (int i = 0; i < n; i++) {
        a = (a + p[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

static uint32_t mix32(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

/* Must stay a power of two, as TABLE - 1 is the index mask, and above 700, so that a free slot
   ends every probe loop. */
#define TABLE 1024
static uint32_t keys[TABLE];
static uint32_t values[TABLE];

int main(void)
{
    for (int i = 0; i < (int)sizeof data; i++) data[i] = (uint8_t)(mix32((uint32_t)i) >> 3);
    make_crc_table();
    static const int lengths[] = {0, 1, 3, 64, 1000, 4999, 5000};
    for (int i = 0; i < (int)(sizeof lengths / sizeof lengths[0]); i++) {
        const int n = lengths[i];
        result_line_dec("length", n);
        result_line_hex("fnv1a", fnv1a(data, n));
        result_line_hex("crc32", crc32(data, n));
        result_line_hex("adler32", adler32(data, n));
    }
    result_line_hex("crc32(123456789)", crc32((const uint8_t*)"123456789", 9));

    int probes = 0;
    for (uint32_t k = 1; k <= 700; k++) {
        /* The multiplier is odd, so different k give different keys and none is 0, the mark of a
           free slot. */
        const uint32_t key = k * 2654435761u;
        uint32_t slot = mix32(key) & (TABLE - 1);
        while (keys[slot] != 0) {
            slot = (slot + 1) & (TABLE - 1);
            probes++;
        }
        keys[slot] = key;
        values[slot] = k * k;
    }
    uint32_t found = 0;
    /* Keys 701 to 800 were never stored: their probes stop at a free slot and add nothing. The sum
       is therefore that of k * k for 1 to 700, 114578450. */
    for (uint32_t k = 1; k <= 800; k++) {
        const uint32_t key = k * 2654435761u;
        uint32_t slot = mix32(key) & (TABLE - 1);
        while (keys[slot] != 0 && keys[slot] != key) slot = (slot + 1) & (TABLE - 1);
        if (keys[slot] == key) found += values[slot];
    }
    result_line_dec("probes", probes);
    result_line_dec("found", found);
    return 0;
}
