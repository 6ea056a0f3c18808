/* Double precision: arithmetic chains, Newton's square root against the square-root
   instruction, series, conversions between double, float and 32-bit integers (64-bit ones go
   through libgcc's optimised C helpers, which this cross compiler builds wrongly),
   comparisons, overflow and division by zero. Every value is printed as its bit pattern. No
   denormal ever arises. */
#include "talvo_guest.h"

/* Computes doubles in several ways and writes each as a labelled line, so a difference in one bit
   shows in the result. The square roots and basic arithmetic come first, then the series, the
   mixed-width chains, the conversions and comparisons, and last the special values. Those last
   ones need zero to be volatile: it is loaded at run time, so the compiler cannot fold them into
   constants. */
static volatile double zero = 0.0;

/* The step count is fixed, with no test for convergence. For x = 2, r goes 1, 1.5, 1.41667 and on
   towards the root. */
static double newton_sqrt(double x)
{
    double r = x > 1.0 ? x / 2.0 : 1.0;
    for (int i = 0; i < 60; i++) r = 0.5 * (r + x / r);
    return r;
}

static void line(const char* label, double value)
{
    result_text(label);
    result_char('=');
    result_double(value);
    result_char('\n');
}

int main(void)
{
    static const double inputs[] = {2.0, 3.0, 10.0, 0.5, 12345.678, 1e100, 7e-5, 1.0, 1e-200};
    for (int i = 0; i < 9; i++) {
        const double x = inputs[i];
        line("newton", newton_sqrt(x));
        line("fsqrt", __builtin_sqrt(x));
        line("x*x+1", x * x + 1.0);
        line("x/3", x / 3.0);
        line("x-1/x", x - 1.0 / x);
        line("-|1-x|", -__builtin_fabs(1.0 - x));
        /* The clamp keeps the float finite and normal: 1e100 is converted as 1e30 and 1e-200 as
           1e-30. */
        line("(double)(float)x", (double)(float)(x > 1e30 ? 1e30 : x < 1e-30 ? 1e-30 : x));
    }

    double e = 1.0, term = 1.0, pi = 0.0, sine = 0.0;
    for (int k = 1; k <= 25; k++) {
        term /= (double)k;
        e += term;
    }
    for (int k = 0; k < 5000; k++) pi += (k & 1 ? -4.0 : 4.0) / (double)(2 * k + 1);
    {
        const double x = 0.75;
        double t = x;
        for (int k = 1; k < 20; k++) {
            sine += t;
            /* Steps to the next odd power over its factorial: at k = 1, 0.75 becomes -0.0703125,
               which is -0.75^3/6. */
            t *= -x * x / (double)((2 * k) * (2 * k + 1));
        }
    }
    line("e", e);
    line("pi", pi);
    line("sin(0.75)", sine);

    float mixed = 1.0f;
    double wide = 1.0;
    for (int k = 1; k <= 100; k++) {
        mixed = (float)((double)mixed * 1.0625 + 0.1);
        /* Adds the float 0.1f widened, not the double 0.1, and never rounds the sum to float as
           mixed does. */
        wide = wide * 1.0625 + (double)(0.1f);
    }
    line("mixed", (double)mixed);
    line("wide", wide);

    static const int32_t integers[] = {0, -1, 2147483647, -2147483647 - 1, 123456789};
    for (int i = 0; i < 5; i++) line("double(int)", (double)integers[i]);
    static const double reals[] = {0.0, 0.99, -0.99, 2.5, -2.5, 2147483647.9, -2147483648.5, 4e9, -1e12, 1e18};
    for (int i = 0; i < 10; i++) {
        /* Converting a double outside the int32_t range is undefined in C, so 4e9, -1e12 and 1e18
           are skipped; 2147483647.9 passes because it truncates to 2147483647. */
        if (reals[i] > -2147483649.0 && reals[i] < 2147483648.0) result_line_dec("int(double)", (int32_t)reals[i]);
    }

    /* Unsigned, so the mixing wraps. A pair adds 1 when less, 5 when equal (2 + 3) and 3 when
       greater. */
    uint32_t comparisons = 0;
    for (int i = 0; i < 10; i++)
        for (int j = 0; j < 10; j++)
            comparisons = comparisons * 5 + (uint32_t)(reals[i] < reals[j]) + 2u * (uint32_t)(reals[i] == reals[j]) +
                          3u * (uint32_t)(reals[i] >= reals[j]);
    result_line_hex("comparisons", comparisons);

    line("overflow", 1e300 * (1e300 + zero));
    line("1/0", 1.0 / zero);
    line("-1/0", -1.0 / zero);
    line("-0", -zero);
    return 0;
}
