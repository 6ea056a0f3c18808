/* A bench Linux program that does nothing: its run under qemu-sh4 is the emulator's own start and
 * exit, which the bench takes off the workloads' times. */
int main(void) { return 0; }
