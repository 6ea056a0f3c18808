/* The demo: a colour plasma with a bouncing, shaded ball and its shadow, drawn into the back
   buffer in video memory and shown by moving DISP_START1 to it (double buffering), forever.
   Integer arithmetic only. The number of frames shown is kept in the first word of the result
   area's data, so a test can see the animation advance. */
#include "talvo_guest.h"

#define WIDTH 640
#define HEIGHT 480
#define BYTES_PER_PIXEL 2
#define FRAME_BYTES (WIDTH * HEIGHT * BYTES_PER_PIXEL)
/* Two buffers, 1 MiB apart in video memory. */
static const uint32_t buffer_offset[2] = {0x000000, 0x100000};

static int8_t sine[256];       /* one period in 256 steps, amplitude 127 */
static uint16_t palette[256];  /* RGB565 */
static uint32_t line[WIDTH / 2];  /* one 2x2-block line of the plasma, two pixels a word */

/* Bhaskara's approximation over a half period of 128 steps: 4t(P-t) / (5P^2/4 - t(P-t)). */
static void make_sine(void)
{
    for (int t = 0; t < 128; t++) {
        const int p = t * (128 - t);
        const int s = 4 * p * 127 / (20480 - p);
        sine[t] = (int8_t)s;
        sine[t + 128] = (int8_t)-s;
    }
}

static uint16_t rgb565(int r, int g, int b)
{
    return (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

static void make_palette(void)
{
    for (int i = 0; i < 256; i++) {
        const int r = 128 + sine[(i + 0) & 0xFF];
        const int g = 128 + sine[(i + 85) & 0xFF];
        const int b = 128 + sine[(i + 170) & 0xFF];
        palette[i] = rgb565(r > 255 ? 255 : r, g > 255 ? 255 : g, b > 255 ? 255 : b);
    }
}

static void draw_plasma(volatile uint32_t* frame, int time)
{
    for (int by = 0; by < HEIGHT / 2; by++) {
        const int row_a = sine[(by * 2 + time) & 0xFF];
        const int row_b = sine[(by + time * 3) & 0xFF];
        for (int bx = 0; bx < WIDTH / 2; bx++) {
            const int v = row_a + sine[(bx * 2 - time * 2) & 0xFF] + sine[(bx + by + time) & 0xFF] +
                          sine[(bx - row_b) & 0xFF];
            const uint32_t c = palette[(v + time) & 0xFF];
            line[bx] = c | (c << 16);
        }
        volatile uint32_t* top = frame + by * WIDTH;  /* two 640-pixel rows per block row */
        for (int i = 0; i < WIDTH / 2; i++) {
            top[i] = line[i];
            top[i + WIDTH / 2] = line[i];
        }
    }
}

static void draw_disc(volatile uint16_t* frame, int cx, int cy, int radius, int shade_x, int shade_y, int shadow)
{
    const int r2 = radius * radius;
    for (int y = -radius; y <= radius; y++) {
        const int py = cy + y;
        if (py < 0 || py >= HEIGHT) {
            continue;
        }
        for (int x = -radius; x <= radius; x++) {
            const int px = cx + x;
            const int d2 = x * x + y * y;
            if (px < 0 || px >= WIDTH || d2 > r2) {
                continue;
            }
            volatile uint16_t* pixel = &frame[py * WIDTH + px];
            if (shadow) {
                /* Halve each channel of what lies beneath. */
                *pixel = (uint16_t)((*pixel >> 1) & 0x7BEF);
                continue;
            }
            /* Light from the upper left: brighter near the highlight point. */
            const int hx = x - shade_x;
            const int hy = y - shade_y;
            int light = 255 - (hx * hx + hy * hy) * 255 / (4 * r2);
            if (light < 40) {
                light = 40;
            }
            *pixel = rgb565(light, light * 7 / 8, light / 2);
        }
    }
}

int main(void)
{
    make_sine();
    make_palette();

    DISP_CONTROL = DISP_CONTROL_ON | DISP_FORMAT_RGB565;
    DISP_SIZE = DISP_SIZE_OF(WIDTH, HEIGHT);

    const int radius = 44;
    int x = 200, y = 120, dx = 5, dy = 0;
    int back = 1;
    /* The first word of the result area's data counts the frames shown. */
    volatile uint32_t* frames_shown = (volatile uint32_t*)result_area()->data;
    for (uint32_t frame = 0;; frame++) {
        volatile uint8_t* buffer = VIDEO_RAM + buffer_offset[back];
        draw_plasma((volatile uint32_t*)buffer, (int)frame);

        /* A ball under gravity, bouncing off the floor and the walls. */
        dy += 1;
        x += dx;
        y += dy;
        if (y > HEIGHT - radius - 1) {
            y = HEIGHT - radius - 1;
            dy = -22;
        }
        if (x < radius || x > WIDTH - radius - 1) {
            dx = -dx;
            x += 2 * dx;
        }
        draw_disc((volatile uint16_t*)buffer, x + 16, HEIGHT - 30 + (y - (HEIGHT - radius)) / 16, radius, 0, 0, 1);
        draw_disc((volatile uint16_t*)buffer, x, y, radius, -radius / 3, -radius / 3, 0);

        DISP_START1 = DISP_START_OF(buffer_offset[back], BYTES_PER_PIXEL);
        back ^= 1;
        frames_shown[0] = frame + 1;
    }
    return 0;
}
