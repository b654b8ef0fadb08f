#pragma once
// The pixel-plotting graphics calls: start the graphics screen with automatic detection,
// plot single pixels, close it.

// driver 0 asks for detection: VGA gives 640 x 480 (mode 18), EGA 640 x 350 (mode 16),
// both with the standard 16 colours. Without an adapter it fails quietly (driver is set
// to a negative value) and later plotting shows nothing. `path` names the driver folder
// and is not used.
void initgraph(int* driver, int* mode, const char* path);
// Plots colour index `color` at (x, y); positions off the screen are ignored.
void putpixel(int x, int y, int color);
// Ends graphics: back to the text screen.
void closegraph();
