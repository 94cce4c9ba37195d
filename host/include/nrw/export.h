// Symbol visibility for the platform library. The platform builds with
// hidden visibility: only what is marked NRW_EXPORT (the host contract and
// what the host program uses) is in the library's dynamic symbol table.
// Users of the library see the same marks, so a class's type information
// and vtable are the one the library exports.
#pragma once

#define NRW_EXPORT __attribute__((visibility("default")))
