// The product's version, in one place: the program's version record (app.rc) is compiled from
// it, and the installer package (scripts/package) reads it back from the built program, so
// the two cannot drift apart. Windows Installer compares only the first three numbers (each
// up to 255, 255 and 65535): a release that replaces an installed one changes one of them.
#pragma once

#define QUELM_PRODUCT_VERSION 4, 1, 0, 0
// The program file's own number, kept as the versions in the field carry it.
#define QUELM_FILE_VERSION 2016, 10, 0, 1

// "4, 1, 0, 0" for the record's text fields; the numbers are one macro argument list.
#define QUELM_VERSION_TEXT_(...) #__VA_ARGS__
#define QUELM_VERSION_TEXT(v) QUELM_VERSION_TEXT_(v)
