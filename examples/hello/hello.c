/* Says hello on the terminal (run with --semihosting), shows a blue screen, and ends with exit
   code 3. */
#include "talvo_guest.h"
#include "talvo_host.h"

#define WIDTH 640
#define HEIGHT 480

int main(void)
{
    volatile uint16_t* frame = (volatile uint16_t*)VIDEO_RAM;
    for (int i = 0; i < WIDTH * HEIGHT; i++) {
        frame[i] = 0x001F; /* blue in RGB565 */
    }
    DISP_SIZE = DISP_SIZE_OF(WIDTH, HEIGHT);
    DISP_CONTROL = DISP_CONTROL_ON | DISP_FORMAT_RGB565;
    DISP_START1 = DISP_START_OF(0, 2); /* shows the frame */

    printf("Hello from the guest! %d arguments:", talvo_argc());
    for (int i = 0; i < talvo_argc(); i++) {
        char argument[256];
        if (talvo_argnlen(i) < (int)sizeof argument && talvo_argn(i, argument) > 0) {
            printf(" [%s]", argument);
        }
    }
    printf("\n");
    return 3;
}
