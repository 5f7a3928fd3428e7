// The random letters and digits every name the erase and the scrub give is drawn from: the low
// byte of each draw of the command's generator, drawn again until it is one of the 62.
#pragma once

#include <string>

// Seeds the generator of the calling thread for one command, from the process and the time.
void SeedRandomNames();

// One letter or digit.
unsigned char RandomAlnum();

// `length` letters and digits into name[0..length-1], and a NUL after them.
void DrawRandomName(char* name, int length);

// The same as a string.
std::string RandomName(int length);
