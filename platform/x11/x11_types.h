// The X11 handle types, for headers that pass them along. Xlib itself stays inside the .cpp
// files: its macros (Bool, None, Status) would garble headers included after it.
#pragma once

typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef XID Window;
typedef XID KeySym;
typedef unsigned long Atom;
typedef unsigned char KeyCode;
