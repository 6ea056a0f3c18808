/* Single precision: arithmetic chains, Newton's square root against the square-root
   instruction, series, a 4x4 matrix product, conversions to and from integers, comparisons,
   overflow to infinity and division by zero. Every value is printed as its bit pattern. No
   denormal ever arises (the start code runs the FPU with denormals as zeros). */
#include "talvo_guest.h"

static volatile float zero = 0.0f;

static float newton_sqrt(float x)
{
    float r = x > 1.0f ? x / 2.0f : 1.0f;
    for (int i = 0; i < 30; i++) r = 0.5f * (r + x / r);
    return r;
}

static void line(const char* label, float value)
{
    result_text(label);
    result_char('=');
    result_float(value);
    result_char('\n');
}

int main(void)
{
    static const float inputs[] = {2.0f, 3.0f, 10.0f, 0.5f, 12345.678f, 1e10f, 7e-5f, 1.0f};
    for (int i = 0; i < 8; i++) {
        const float x = inputs[i];
        line("newton", newton_sqrt(x));
        line("fsqrt", __builtin_sqrtf(x));
        line("x*x+1", x * x + 1.0f);
        line("x/3", x / 3.0f);
        line("x-1/x", x - 1.0f / x);
        line("-|1-x|", -__builtin_fabsf(1.0f - x));
    }

    float harmonic = 0.0f, alternating = 0.0f, product = 1.0f;
    for (int k = 1; k <= 2000; k++) {
        harmonic += 1.0f / (float)k;
        alternating += (k & 1 ? 4.0f : -4.0f) / (float)(2 * k - 1);
        product *= 1.0f + 1.0f / (float)(k * k);
    }
    line("harmonic", harmonic);
    line("pi", alternating);
    line("product", product);

    float a[4][4], b[4][4], c[4][4];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            a[i][j] = (float)(i * 4 + j) * 0.25f - 1.5f;
            b[i][j] = 1.0f / (float)(i + j + 1);
        }
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float s = 0.0f;
            for (int k = 0; k < 4; k++) s += a[i][k] * b[k][j];
            c[i][j] = s;
        }
    for (int i = 0; i < 4; i++) line("matrix", c[i][0] + c[i][1] * 2.0f + c[i][2] * 3.0f + c[i][3] * 4.0f);

    static const int32_t integers[] = {0, 1, -1, 16777216, 16777217, 16777219, -33554435, 2147483647, -2147483647 - 1, 123456789};
    for (int i = 0; i < 10; i++) line("float(int)", (float)integers[i]);
    static const float reals[] = {0.0f, 0.9f, -0.9f, 1.5f, -1.5f, 2.5f, 1e9f, -2e9f, 8388607.5f, -123.999f};
    for (int i = 0; i < 10; i++) result_line_dec("int(float)", (int32_t)reals[i]);

    uint32_t comparisons = 0;  /* unsigned: the mixing wraps */
    for (int i = 0; i < 10; i++)
        for (int j = 0; j < 10; j++) {
            comparisons = comparisons * 3u + (uint32_t)(reals[i] < reals[j]) + 2u * (uint32_t)(reals[i] == reals[j]);
            comparisons ^= (uint32_t)(reals[i] >= reals[j]) << 7;
        }
    result_line_hex("comparisons", comparisons);

    line("overflow", 3e38f * (10.0f + zero));
    line("1/0", 1.0f / zero);
    line("-1/0", -1.0f / zero);
    line("-0", -zero);
    return 0;
}
