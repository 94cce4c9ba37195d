// Symbol visibility for the platform library.
#pragma once

#if defined(NRW_BUILDING_PLATFORM)
#define NRW_EXPORT __attribute__((visibility("default")))
#else
#define NRW_EXPORT __attribute__((visibility("default")))
#endif
