/* The demo: a colour plasma with a bouncing, shaded ball and its shadow, drawn into the back
   buffer in video memory and shown by moving DISP_START1 to it (double buffering), forever.
   Integer arithmetic only. The number of frames shown is kept in the first word of the result
   area's data, so a test can see the animation advance. */
#include "talvo_guest.h"
#include "talvo_host.h"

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

static int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

/* A dusk palette: deep blue through violet and rose to amber, and back. */
static void make_palette(void)
{
    for (int i = 0; i < 256; i++) {
        const int r = 150 + sine[i & 0xFF] * 3 / 4;
        const int g = 90 + sine[(i + 192) & 0xFF] / 2;
        const int b = 150 + sine[(i + 128) & 0xFF] * 3 / 4;
        palette[i] = rgb565(clamp255(r), clamp255(g), clamp255(b));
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
            const uint32_t c = palette[(v / 4 + time) & 0xFF];
            line[bx] = c | (c << 16);
        }
        volatile uint32_t* top = frame + by * WIDTH;  /* two 640-pixel rows per block row */
        for (int i = 0; i < WIDTH / 2; i++) {
            top[i] = line[i];
            top[i + WIDTH / 2] = line[i];
        }
    }
}

/* A soft shadow on the floor: an ellipse that halves what lies beneath it. */
static void draw_shadow(volatile uint16_t* frame, int cx, int cy, int rx, int ry)
{
    const int limit = rx * rx * ry * ry;
    for (int y = -ry; y <= ry; y++) {
        for (int x = -rx; x <= rx; x++) {
            const int px = cx + x;
            const int py = cy + y;
            if (px < 0 || px >= WIDTH || py < 0 || py >= HEIGHT || x * x * ry * ry + y * y * rx * rx > limit) {
                continue;
            }
            volatile uint16_t* pixel = &frame[py * WIDTH + px];
            *pixel = (uint16_t)((*pixel >> 1) & 0x7BEF);
        }
    }
}

/* A ball lit from the upper left: brightest at the highlight, darker towards the rim. */
static void draw_ball(volatile uint16_t* frame, int cx, int cy, int radius)
{
    const int r2 = radius * radius;
    const int shade = radius / 3;
    for (int y = -radius; y <= radius; y++) {
        for (int x = -radius; x <= radius; x++) {
            const int px = cx + x;
            const int py = cy + y;
            if (px < 0 || px >= WIDTH || py < 0 || py >= HEIGHT || x * x + y * y > r2) {
                continue;
            }
            const int hx = x + shade;
            const int hy = y + shade;
            int light = 255 - (hx * hx + hy * hy) * 255 / (3 * r2);
            if (light < 30) {
                light = 30;
            }
            frame[py * WIDTH + px] = rgb565(light, light * 7 / 8, light * 5 / 8);
        }
    }
}

int main(void)
{
    /* Seen with --semihosting; without it the call does nothing. */
    printf("Talvo demo: a plasma and a bouncing ball, %dx%d RGB565, double buffered\n", WIDTH, HEIGHT);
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
        /* The higher the ball, the smaller its shadow. */
        const int height_above_floor = HEIGHT - radius - 1 - y;
        draw_shadow((volatile uint16_t*)buffer, x + 10, HEIGHT - 14, radius - height_above_floor / 12, 9);
        draw_ball((volatile uint16_t*)buffer, x, y, radius);

        DISP_START1 = DISP_START_OF(buffer_offset[back], BYTES_PER_PIXEL);
        back ^= 1;
        frames_shown[0] = frame + 1;
    }
    return 0;
}
