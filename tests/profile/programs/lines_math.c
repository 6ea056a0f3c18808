/*
 * Sums the squares below n: 3 gives 0 + 1 + 4 = 5.
 */
#include "lines.h"

int sum_of_squares(int n)
{
    int sum = 0;
    for (int k = 0; k < n; k++) {
        sum += k * k;
    }
    return sum;
}
