/* The program gdb-multiarch debugs in the session test: calls two deep with an int and a float
   argument, a global the debugger changes (which changes the result), and a global that a
   watchpoint follows. The result area holds the total; 45 as built, 150 with scale = 10. */
#include "talvo_guest.h"

int scale = 3;
int counter;

int add_scaled(int a, int b)
{
    int sum = a + b;
    counter = counter + sum; /* the watched store */
    return sum * scale;
}

int middle(int a, float f)
{
    int half = (int)(f / 2.0f);
    return add_scaled(a, half);
}

int main(void)
{
    int total = 0;
    for (int i = 0; i < 3; i++) {
        total += middle(i, 8.0f);
    }
    result_dec(total);
    return total;
}
