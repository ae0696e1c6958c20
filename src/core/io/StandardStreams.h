#pragma once
// Descriptors 0, 1 and 2 open, whatever the program was started with. A program started with one
// of them closed would otherwise hand that number to the first file it opens, and its report or
// its messages would be written into that file (an MP3 ending in report lines). Called first thing
// in main, before any thread or file exists.
void EnsureStandardDescriptors();
