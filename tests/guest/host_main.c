/* The host build of a guest test program: runs it, then writes the result area to a file, byte
   for byte as the guest's --dump of it would be (both are little-endian). */
#include <stdio.h>

#include "talvo_guest.h"

int guest_program_main(void);

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s RESULT_FILE\n", argv[0]);
        return 2;
    }
    guest_exit(guest_program_main());
    FILE* file = fopen(argv[1], "wb");
    if (file == NULL || fwrite(result_area(), sizeof(struct ResultArea), 1, file) != 1 || fclose(file) != 0) {
        fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
