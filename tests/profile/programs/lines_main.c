// A program of three files for costs by source line.
#include "lines.h"

int main(void)
{
    int total = 0;
    for (int round = 0; round < 20; round++) {
        total += sum_of_squares(round);
        total += count_vowels("profiles count every instruction");
    }
    return total == 0;
}
