/*
 * Declares the functions that main calls in the other two sources.
 */
#ifndef LINES_H
#define LINES_H
int sum_of_squares(int n);
int count_vowels(const char* text);
#endif
