#pragma once
// The toolbar's pictures, drawn in code at 50 x 50: 0 Add, 1 Remove (usable), 2 Convert,
// 3 Options, 4 Help, 7 Remove (unusable); other indices give a null icon.
#include <QIcon>

QIcon MakeToolPicture(int index);
// The program's own icon (window and tray).
QIcon MakeAppIcon();
