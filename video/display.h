#pragma once
// Presentation of the guest framebuffer through the platform layer.

// Display register reset values, the display lock and the 25 ms refresh thread.
void display_init();
void display_create(int height, int width);
void display_release();
void display_redraw();
bool display_exists();
