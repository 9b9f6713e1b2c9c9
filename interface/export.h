// LYX_EXPORT marks what the shared library exports: the public classes, the
// value types and the component functions of the installed headers. The
// library is compiled with hidden visibility, so nothing else leaves it.
#pragma once

#define LYX_EXPORT __attribute__((visibility("default")))
