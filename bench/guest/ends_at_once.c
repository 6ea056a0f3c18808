/* The start-up bench's guest program: main returns at once, so a run is start-up, the start code
   and the stop that ends every guest C program. */
int main(void) { return 0; }
